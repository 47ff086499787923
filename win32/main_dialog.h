// CVeltaroPCLinkDlg for Win32: the main window, dialog template 102, drawn
// from the presenter's WindowState. It attaches the skinned buttons, lays
// the controls out over the background picture, forwards the clicks, the
// selectors' changes and the expiries of its two timers to the presenter as
// intents, draws each new state, shows the state's message box once the
// intent that raised it has returned, and carries the upload job's reports
// over to its own thread.
//
// What only Win32 has lives here: the dialog procedure, the system-menu
// item with the about box, the icon painted while minimised, the colours of
// the static controls, the GDI fonts and pictures, the adapter lamp's
// tooltip, and MessageBoxW, whose modal loop goes on delivering WM_TIMER
// (the presenter skips those ticks).
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/session.h"
#include "presenter/main_window_presenter.h"
#include "presenter/window_host.h"
#include "presenter/window_state.h"
#include "presenter/worker_thread.h"
#include "ui/poll_timer.h"
#include "win32/skin_button.h"

namespace veltaro {

// The about item of the system menu, and the item that checks the release
// feed beside it.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;
inline constexpr UINT IDM_FEEDCHECK = 0x0020;
// The window's timers: poll timer 1, and the pause after a completed upload.
inline constexpr UINT_PTR kPollTimer = kPollTimerId;
inline constexpr UINT_PTR kPauseTimer = 2;

class CVeltaroPCLinkDlg final : public WindowHost {
 public:
  // `exeDir`: where the catalogue and the Firmware folder are. No feed item.
  CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& exeDir);
  // `dataFolder`: the catalogue and the Firmware folder of the set in use;
  // `feed`: the "Check for firmware updates…" item's client (none: no item).
  CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& dataFolder,
                    std::shared_ptr<FeedClient> feed);
  // Waits for a running upload job (it never waits for this thread), then
  // destroys the window if it is still there.
  ~CVeltaroPCLinkDlg() override;
  CVeltaroPCLinkDlg(const CVeltaroPCLinkDlg&) = delete;
  CVeltaroPCLinkDlg& operator=(const CVeltaroPCLinkDlg&) = delete;

  // Runs the window modally until it ends.
  INT_PTR DoModal();
  // Creates the window without a modal loop of its own (for tests); null on
  // failure or when the start sequence ended it.
  HWND Create(HWND parent = nullptr);

  HWND GetSafeHwnd() const { return hwnd_; }
  HICON OnQueryDragIcon() const { return appIcon; }
  MainWindowPresenter& presenter() { return presenter_; }

  // ---- WindowHost ----
  void StateChanged() override;
  // Any thread: posts `call` to the window's thread (a registered message);
  // dropped once the window is gone.
  void Post(std::function<void()> call) override;
  void RunJob(std::function<void()> job) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void DoDataExchange();
  BOOL OnInitDialog();
  void ApplyLayout();
  void OnTimer(UINT_PTR timerId);
  void OnCommand(WORD id, WORD code, HWND control);
  void OnSysCommand(UINT commandId);
  void OnPaint();
  BOOL OnEraseBackground(HDC dc);
  HBRUSH OnCtlColor(HDC dc);
  void OnDestroy();

  // Draws what changed since the last drawing.
  void Render(const WindowState& state);
  void RenderLamp(int controlId, int bitmapId, int drawnBitmapId);
  void RenderLabel(int controlId, const ShownText& text, const ShownText& drawn);
  void RenderCombo(int controlId, const ComboState& combo, const ComboState& drawn);
  void RenderRadio(DeviceKind checked, DeviceKind drawn);
  void RenderTimer(UINT_PTR timerId, const TimerState& timer, const TimerState& drawn);
  void RenderFeedItem(bool enabled);
  // The adapter lamp's tooltip: why the adapter cannot be used (none when
  // the text is empty).
  void CreateLampTip();
  void RenderAdapterHelp(const std::u16string& text);
  // Shows the state's box if it is still the one with `serial`, and tells
  // the presenter when the operator has closed it.
  void ShowBox(unsigned serial);
  void EndWindow();

  CxSkinButton* SkinButton(int controlId);
  HBITMAP Picture(int bitmapId);
  HWND Item(int controlId) const { return GetDlgItem(hwnd_, controlId); }

  HWND hwnd_ = nullptr;
  HICON appIcon = nullptr;
  HFONT labelFont = nullptr;
  HFONT comboFont = nullptr;
  HBITMAP background = nullptr;
  HWND lampTip_ = nullptr;  // owned by the window, which destroys it
  CxSkinButton selectButton;
  CxSkinButton updateButton;
  CxSkinButton escRadio;
  CxSkinButton boxRadio;
  std::map<int, HBITMAP> pictures_;  // kept while the window lives

  bool modal_ = false;
  bool initialising_ = false;
  WindowState drawn_;            // what the controls show
  unsigned boxPosted_ = 0;       // serial of the last box posted to be shown
  unsigned boxShown_ = 0;        // serial of the last box shown
  // The window that Post posts to, null once it has gone; under the lock,
  // so that a call is either queued while the window lives (and released
  // with the queue when it goes) or never posted.
  std::mutex postLock_;
  HWND postTarget_ = nullptr;

  Session session_;
  MainWindowPresenter presenter_;
  WorkerThread worker_;  // last: the job ends before the presenter goes
};

}  // namespace veltaro
