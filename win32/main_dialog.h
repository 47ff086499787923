// CVeltaroPCLinkDlg for Win32: the main window, dialog template 102. A thin
// shell over LinkController: it attaches the skinned buttons, lays the
// controls out over the background picture, forwards ticks of poll timer 1
// and the button clicks to the controller, and carries out on its own thread
// what the controller and the upload worker ask of the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controller/link_controller.h"
#include "ui/dialog_view.h"
#include "win32/skin_button.h"

namespace veltaro {

class CVeltaroPCLinkDlg : public DialogView {
 public:
  // How message boxes are shown. The default is a modal MessageBoxW owned by
  // the window; tests put their own here.
  using MessagePresenter = std::function<void(HWND owner, const std::u16string& text,
                                              const std::u16string& caption, MessageIcon icon)>;

  explicit CVeltaroPCLinkDlg(PortBackend& ports);
  // Waits for a running upload (its message boxes and status texts still
  // reach the window meanwhile), then shuts the controller down.
  ~CVeltaroPCLinkDlg() override;
  CVeltaroPCLinkDlg(const CVeltaroPCLinkDlg&) = delete;
  CVeltaroPCLinkDlg& operator=(const CVeltaroPCLinkDlg&) = delete;

  // Runs the window modally and returns how it ended.
  INT_PTR DoModal();
  // Creates the window without a modal loop of its own (for tests); null on
  // failure or when the start sequence ended it.
  HWND Create(HWND parent = nullptr);

  // ---- The window's handlers ----
  // The start sequence; false when the catalogue could not be opened.
  BOOL OnInitDialog();
  void ApplyLayout();
  void OnTimer(UINT_PTR timerId);
  void OnSysCommand(UINT commandId, LPARAM lParam);
  void OnPaint();
  HICON OnQueryDragIcon() const { return appIcon; }
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind);

  void SetMessagePresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }
  // Where the executable lives; the start sequence fills it in unless it
  // was set before.
  void SetExecutableDirectory(const std::filesystem::path& dir) { exeDirOverride_ = dir; }

  HWND GetSafeHwnd() const { return hwnd_.load(); }
  LinkController& controller() { return *controller_; }
  CxSkinButton* SkinButton(int controlId);
  bool TimerRunning() const { return timerRunning_; }

  // ---- DialogView ----
  void SetLampImage(int controlId, int bitmapId) override;
  void SetLabelText(int controlId, const std::u16string& text) override;
  void SetWindowText(int controlId, const std::u16string& text) override;
  void ClearCombo(int controlId) override;
  void AppendComboEntry(int controlId, const std::u16string& text) override;
  void SelectComboEntry(int controlId, int index) override;
  int ComboSelection(int controlId) const override;
  int ComboCount(int controlId) const override;
  std::u16string ComboEntry(int controlId, int index) const override;
  void SetStatusText(const std::u16string& text) override;
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override;
  void StartPollTimer(int periodMs) override;
  void StopPollTimer() override;
  void WorkerFinished() override;
  void Pause(int milliseconds) override;
  std::u16string ApplicationName() const override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void DoDataExchange();
  void OnCommand(WORD id, WORD code);
  void OnClose();
  void OnWorkerFinished();
  // Runs `call` on the window's thread: at once when already there; else
  // posted (`wait` false) or sent, returning once it has run (`wait` true).
  void OnWindowThread(std::function<void()> call, bool wait);
  HBITMAP Picture(int bitmapId);
  HWND Item(int controlId) const { return GetDlgItem(hwnd_.load(), controlId); }

  // Read by other threads when they post or send to the window.
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<DWORD> windowThread_{0};
  HICON appIcon = nullptr;
  HFONT labelFont = nullptr;
  HFONT comboFont = nullptr;
  HBITMAP background = nullptr;
  CxSkinButton selectButton;
  CxSkinButton updateButton;
  CxSkinButton escRadio;
  CxSkinButton boxRadio;

  std::unique_ptr<LinkController> controller_;
  std::map<int, HBITMAP> pictures_;  // kept while the window lives
  MessagePresenter presenter_;
  std::filesystem::path exeDirOverride_;
  bool modal_ = false;
  bool timerRunning_ = false;
  bool closePending_ = false;  // close asked for while an upload ran
};

// Text conversions between the controller's UTF-16 and the W functions.
inline const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace veltaro
