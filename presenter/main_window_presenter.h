// The main window as state and intents, without a toolkit. The presenter
// owns the WindowState value and changes it in answer to the operator's
// input, the window's two timers and the upload job; a front end draws the
// state (WindowHost::StateChanged) and forwards input here. Everything that
// decides what the operator sees and in which order lives here once for
// every front end: the start sequence, the device-kind switch, the status
// display, SELECT and UPDATE, poll scheduling, box sequencing and the
// close-during-upload policy.
//
// Box sequencing. A box is never shown from inside an intent: the intent
// leaves it in the state and returns, and what the window would have done
// after the box waits until BoxClosed(). While a box is up (or work waits
// for one to close), a tick does nothing at all, so a toolkit that keeps
// delivering timer messages under its modal box loop cannot re-enter
// supervision.
//
// Threads. Every member runs on the UI thread. The upload runs as a job
// (WindowHost::RunJob); it reports through WindowHost::Post, which
// delivers UploadProgress and UploadFinished on the UI thread. So do the
// feed item's check and install (FeedClient), one job at a time with the
// upload: neither starts while the other runs.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/session.h"
#include "presenter/adapter_help.h"
#include "presenter/feed_client.h"
#include "presenter/window_host.h"
#include "presenter/window_state.h"

namespace veltaro {

inline constexpr char16_t kWindowTitle[] = u"Veltaro Racing PC Link";
inline constexpr char16_t kPleaseSelectDevice[] = u"Please Select a Device";

class MainWindowPresenter {
 public:
  // `applicationName`: the executable's name without extension, the caption
  // of the one box that does not carry the title ("The file is empty!").
  // `feed`: the release feed's client, when the window offers to check it
  // (the window menu's item); none: no such item.
  MainWindowPresenter(Session& session, WindowHost& host, std::u16string applicationName,
                      std::shared_ptr<FeedClient> feed = nullptr);
  ~MainWindowPresenter();
  MainWindowPresenter(const MainWindowPresenter&) = delete;
  MainWindowPresenter& operator=(const MainWindowPresenter&) = delete;

  const WindowState& state() const { return state_; }
  Session& session() { return session_; }
  const std::u16string& title() const { return title_; }

  // ---- Intents, on the UI thread ----

  // The start sequence: opens the catalogue; then the layout's reset
  // display, "Please Select a Device" and poll timer 1 at 300 ms. Without
  // a catalogue it raises the "Error" box and returns false; when that box
  // is closed the state ends (no layout, no timer, no tick).
  bool Start();

  // The device-kind radios (OnEscRadio, OnProgramBoxRadio): timer 1
  // stopped, the link closed, the model list refilled, the display
  // refreshed, timer 1 started again. During an upload the switch is kept
  // and carried out when the upload has ended.
  void ChooseKind(DeviceKind kind);

  // The operator picked an entry of a selector (kNoSelection: none). Nothing
  // else changes until SELECT or UPDATE.
  void SelectModelEntry(int index);
  void SelectFirmwareEntry(int index);

  // SELECT (OnSelectClicked): the selected model into its label, and its
  // firmware list.
  void Select();

  // UPDATE (OnUpdateClicked): ignored while an upload runs. The checks come
  // first and refuse with a box while polling goes on; then timer 1 stops
  // and the link is lent to the upload job. The job identifies the device
  // once more as a tick does, and a device that is not the one on display
  // gets nothing but a box. Progress goes into the status line; a completed
  // upload pauses 2000 ms before polling resumes, a failed one waits for
  // its box. Whenever the device is identified again, it is judged as the
  // display names it (Session::CheckIdentity); a box says so only when it
  // runs the old or another known firmware, or another device answers.
  void Update();

  // "Open image file…" (the browser page): UPDATE with an image file the
  // operator has, in place of the selected firmware entry, under the
  // command-line tool's checks for such a file. Its extension must be the
  // device kind's and the catalogue must list its name for the identified
  // model; it is read and checked in full before the link is touched. After
  // a completed upload the device is judged as after UPDATE.
  void UpdateFromFile(std::filesystem::path image);

  // The operator asks the window to close. With no upload running the state
  // ends at once (timer 1 stopped) and this returns true; otherwise it
  // returns false, the status line says that the window closes when the
  // update has ended (beside the progress), and the state ends then.
  bool Close();

  // Poll timer 1 expired: one step of link supervision. Skipped while a box
  // is up or waits to be closed. A tick that listed the ports also says why
  // a plugged-in adapter cannot be used (WindowState::adapterHelp).
  void Tick();

  // The pause timer expired.
  void PauseElapsed();

  // The operator closed state().box: with OK, or, for a question, with
  // Yes (true) or No (false). A question closed with BoxClosed() is a No.
  void BoxClosed();
  void BoxClosed(bool yes);

  // "Check for firmware updates…": reads the feed on the job runner (never
  // on this thread, and never unless asked for here). A newer set that
  // suits this program is described (per model: files added and removed)
  // in a question; on Yes it is downloaded, verified and installed on the
  // job runner with its progress on the status line, and the session then
  // reads the new set's catalogue and Firmware folder (here, between two
  // ticks) and the lists are filled from it again. Every other outcome is
  // a box that says why, and the set in use stays. Does nothing while an
  // upload runs, while a check runs already, or when the item is hidden;
  // UPDATE does nothing while the feed is read.
  void CheckForUpdates();
  // From the feed job, delivered on the UI thread by Post.
  void FeedChecked(const FeedAnswer& answer);
  void FeedDownloadProgress(int percent);
  void FeedInstalled(const FeedAnswer& answer);

  // ---- From the upload job, delivered on the UI thread by Post ----
  void UploadProgress(int percent);
  void UploadFinished(const UpdateRun& run);

  // From UPDATE until the upload has ended: its box closed, or its pause
  // over and polling resumed.
  bool uploadRunning() const { return upload_ != UploadPhase::kIdle; }

 private:
  enum class UploadPhase { kIdle, kRefused, kRunning, kFailed, kPausing };
  enum class FeedPhase { kIdle, kChecking, kAsking, kInstalling, kReporting };

  class IntentScope;

  // Runs `step` now, or, while a box is up, once the boxes before it have
  // been closed, in the order the steps were asked for.
  void Then(std::function<void()> step);
  bool Blocked() const { return state_.box.has_value() || !waiting_.empty(); }
  void RaiseBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon);
  // A Yes/No box; `answer` runs with the answer once it is closed.
  void RaiseQuestion(std::u16string_view text, std::u16string_view caption,
                     std::function<void(bool yes)> answer);
  void RunWaitingSteps();
  // Tells the front end when the state differs from what it was last told.
  void Notify();

  void StartPoll();
  void StopPoll();
  void SwitchDeviceKind(DeviceKind kind);
  void RefreshStatusDisplay();
  void ShowStageModel(const std::u16string& model);
  void ResetSelectionDisplay();
  std::u16string ShowSelectedModel();
  void FillModelList(DeviceKind kind);
  void FillFirmwareList(const std::u16string& model);
  void ReportCatalogueFailure();
  void SetLabel(ShownText& label, std::u16string_view text);
  void SetStatusText(std::u16string_view text);
  // `image`: an image file the operator chose; none: the selected entry.
  void StartUpload(const std::optional<std::filesystem::path>& image);
  void RefuseUpload(const PreparedUpdate& prepared, const UpdateRequest& request);
  void VerifyOnTick(const TickReport& report);
  void ResumePolling();
  void EndUpload();
  void EndWindow();
  // The feed item: shown with a feed client, enabled while neither an
  // upload nor a feed job runs.
  void UpdateFeedItem();
  void StartFeedCheck();
  void StartFeedInstall();
  void UseInstalledSet(const FeedAnswer& answer);
  void ReportFeed(const FeedAnswer& answer);
  void EndFeed();
  bool feedBusy() const { return feedPhase_ != FeedPhase::kIdle; }

  Session& session_;
  WindowHost& host_;
  const std::u16string title_ = kWindowTitle;
  const std::u16string applicationName_;
  WindowState state_;
  WindowState shown_;  // as the front end was last told
  int depth_ = 0;      // intents under way (one, unless the front end re-enters)
  unsigned boxSerial_ = 0;
  // Steps waiting for the box to close. A waiting step that runs puts the
  // steps it asks for at insertAt_, before the ones that were waiting.
  std::deque<std::function<void()>> waiting_;
  bool runningWaiting_ = false;
  std::size_t insertAt_ = 0;

  AdapterHelp adapterHelp_;
  UploadPhase upload_ = UploadPhase::kIdle;
  std::optional<DeviceKind> pendingKind_;
  bool closePending_ = false;
  std::u16string progressText_;  // the upload's last progress text; empty before the first
  // The plan the job runs; kept here so the job reads it by reference.
  std::shared_ptr<const UpdatePlan> plan_;
  // A completed upload to verify: the plan the device's next
  // identification is judged against, whenever that comes.
  struct PendingVerification {
    std::shared_ptr<const UpdatePlan> plan;
  };
  std::optional<PendingVerification> verification_;

  std::shared_ptr<FeedClient> feed_;
  FeedPhase feedPhase_ = FeedPhase::kIdle;
  std::function<void(bool)> answer_;  // the question's, while it is up
  int feedPercent_ = -1;              // the download's last percentage shown
  // Raised when the window goes: a feed job stops at its next progress
  // report and installs nothing.
  std::shared_ptr<std::atomic<bool>> feedStop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace veltaro
