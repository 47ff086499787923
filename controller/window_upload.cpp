#include "controller/window_upload.h"

#include "ui/poll_timer.h"
#include "update/image_file.h"
#include "update/prepare_upload.h"
#include "update/upload.h"

namespace veltaro {
namespace {

// The status line follows the whole percent; a watcher hears every packet
// and may ask to stop.
class StatusLineProgress final : public UploadObserver {
 public:
  StatusLineProgress(const DeviceProfile& profile, DialogView& view, UploadWatcher* watcher)
      : profile_(profile), view_(view), watcher_(watcher) {
    if (watcher_ && watcher_->StopRequested()) stop.store(true);
  }
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    if (watcher_) watcher_->Progress(sent, total);
    if (const auto percent = steps_.Next(sent, total)) {
      view_.SetStatusText(ProgressText(profile_, *percent));
    }
    if (watcher_ && watcher_->StopRequested()) stop.store(true);
  }
  std::atomic<bool> stop{false};

 private:
  const DeviceProfile& profile_;
  DialogView& view_;
  UploadWatcher* watcher_;
  PercentSteps steps_;
};

// A refusal before the poll timer was stopped: a box with the error icon.
// Nothing else changes.
UploadOutcome Refuse(DialogView& view, std::u16string_view text, const std::u16string& caption) {
  view.ShowMessage(std::u16string(text), caption, MessageIcon::kError);
  return {UploadResult::kRefused, std::u16string(text)};
}

// Hands the link back to link supervision: asks it to identify the device
// again, then restarts poll timer 1.
void ResumePolling(const WindowUpload& upload, DialogView& view) {
  upload.refreshPending.store(1);
  view.StartPollTimer(kPollPeriodMs);
}

}  // namespace

UploadOutcome RunWindowUpload(const DeviceProfile& profile, const WindowUpload& upload,
                              DialogView& view) {
  const UploadTexts& texts = profile.texts;
  // Checks; the link is not touched and the poll timer keeps running.
  if (upload.deviceKind != profile.kind || upload.linkStage != kStageIdentified) {
    return Refuse(view, texts.connectionError, upload.title);
  }
  if (!upload.selectedFirmware && !upload.imagePath) {
    return Refuse(view, texts.selectFirmware, upload.title);
  }
  const std::optional<std::filesystem::path> path =
      upload.imagePath ? upload.imagePath
                       : FirmwareImagePath(upload.exeDir, *upload.selectedFirmware,
                                           profile.imageExtension);
  PreparedUpload prepared = PrepareUpload(profile, path);
  if (prepared.refusal) {
    // The one box captioned with the application's name.
    const std::u16string caption =
        *prepared.refusal == ImageRefusal::kFileEmpty ? view.ApplicationName() : upload.title;
    return Refuse(view, RefusalText(profile, *prepared.refusal), caption);
  }

  // From here on the upload alone uses the link.
  view.StopPollTimer();
  StatusLineProgress progress(profile, view, upload.watcher);
  const UploadReport report = Upload(upload.link, profile, *prepared.plan, progress, &progress.stop);
  const std::u16string text(ReportText(profile, report));
  UploadOutcome outcome{UploadResult::kCompleted, text, report.bytesSent, report.bytesTotal};
  switch (report.status) {
    case UploadStatus::kCompleted:
      view.SetStatusText(text);
      view.Pause(cmd::kUploadCompletePauseMs);
      break;
    case UploadStatus::kStopped:
      outcome.result = UploadResult::kStopped;
      break;
    case UploadStatus::kFailed:
      // The box first; polling resumes only once the operator closed it. An
      // image that cannot be read again carries the error icon.
      view.ShowMessage(text, upload.title,
                       report.fault == UploadFault::kReadError ? MessageIcon::kError
                                                               : MessageIcon::kNone);
      outcome.result = UploadResult::kFailed;
      break;
  }
  ResumePolling(upload, view);
  return outcome;
}

}  // namespace veltaro
