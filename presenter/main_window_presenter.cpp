#include "presenter/main_window_presenter.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "core/update_texts.h"

namespace veltaro {
namespace {

constexpr char16_t kNoneSelected[] = u"None Selected";
constexpr char16_t kDisconnected[] = u"Disconnected";
// The same window texts for both kinds; a drop-down list never shows them.
constexpr char16_t kSelectEscModel[] = u"Select ESC Model";
constexpr char16_t kSelectEscFirmwareWindowText[] = u"Select ESC Firmware";

std::u16string_view StatusText(LinkStage stage, const DeviceProfile* profile) {
  if (profile == nullptr) return kPleaseSelectDevice;
  return stage == LinkStage::kIdentified ? profile->texts.selectPrompt : profile->texts.connectPrompt;
}

// While the window waits for an upload to end before it closes.
std::u16string ClosingText(std::u16string_view progress) {
  std::u16string text(progress);
  if (!text.empty()) text += u" \u2013 ";
  return text + u"The window closes when the update has ended.";
}

// Runs on the upload job's thread: hands each new whole percentage to the
// UI thread.
class ProgressPoster final : public UploadObserver {
 public:
  ProgressPoster(WindowHost& host, MainWindowPresenter& presenter)
      : host_(host), presenter_(presenter) {}
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    if (const std::optional<int> percent = steps_.Next(sent, total)) {
      host_.Post([&presenter = presenter_, value = *percent] { presenter.UploadProgress(value); });
    }
  }

 private:
  WindowHost& host_;
  MainWindowPresenter& presenter_;
  PercentSteps steps_;
};

}  // namespace

std::u16string FeedDownloadText(int percent) {
  return u"Downloading firmware updates\u2026 " + ToUtf16(std::to_string(percent)) + u"%";
}

// Every intent tells the front end once, at its end, when the state changed.
// An intent the front end calls from inside StateChanged (a box it shows at
// once) is an intent of its own and tells it again.
class MainWindowPresenter::IntentScope {
 public:
  explicit IntentScope(MainWindowPresenter& presenter) : presenter_(presenter) {
    if (presenter_.depth_++ == 0) presenter_.shown_ = presenter_.state_;
  }
  ~IntentScope() {
    if (--presenter_.depth_ == 0) presenter_.Notify();
  }

 private:
  MainWindowPresenter& presenter_;
};

MainWindowPresenter::MainWindowPresenter(Session& session, WindowHost& host,
                                         std::u16string applicationName,
                                         std::shared_ptr<FeedClient> feed)
    : session_(session),
      host_(host),
      applicationName_(std::move(applicationName)),
      feed_(std::move(feed)) {
  // No address, no item: nothing in the window can reach the network then.
  state_.feedItemShown = feed_ != nullptr;
  UpdateFeedItem();
}

MainWindowPresenter::~MainWindowPresenter() = default;

void MainWindowPresenter::Notify() {
  UpdateFeedItem();
  if (state_ == shown_) return;
  shown_ = state_;
  host_.StateChanged();
}

// ---- Box sequencing ---------------------------------------------------------------

void MainWindowPresenter::Then(std::function<void()> step) {
  if (!Blocked()) {
    step();
    return;
  }
  if (runningWaiting_) {
    // Asked for by a step that waited: before the steps that still wait.
    waiting_.insert(waiting_.begin() + static_cast<std::ptrdiff_t>(insertAt_++), std::move(step));
  } else {
    waiting_.push_back(std::move(step));
  }
}

void MainWindowPresenter::RaiseBox(std::u16string_view text, std::u16string_view caption,
                                   MessageIcon icon) {
  state_.box = MessageBoxState{std::u16string(text), std::u16string(caption), icon, ++boxSerial_};
}

void MainWindowPresenter::RunWaitingSteps() {
  while (!state_.box && !waiting_.empty()) {
    std::function<void()> step = std::move(waiting_.front());
    waiting_.pop_front();
    runningWaiting_ = true;
    insertAt_ = 0;
    step();
    runningWaiting_ = false;
  }
}

void MainWindowPresenter::RaiseQuestion(std::u16string_view text, std::u16string_view caption,
                                        std::function<void(bool yes)> answer) {
  RaiseBox(text, caption, MessageIcon::kQuestion);
  state_.box->question = true;
  answer_ = std::move(answer);
}

void MainWindowPresenter::BoxClosed() { BoxClosed(false); }

void MainWindowPresenter::BoxClosed(bool yes) {
  IntentScope intent(*this);
  if (!state_.box) return;
  const bool question = state_.box->question;
  state_.box.reset();
  if (question && answer_) {
    // The answer comes first, before the steps that waited for the box.
    waiting_.push_front([answer = std::move(answer_), yes] { answer(yes); });
    answer_ = nullptr;
  }
  RunWaitingSteps();
}

// ---- Start and end ------------------------------------------------------------------

bool MainWindowPresenter::Start() {
  IntentScope intent(*this);
  switch (session_.OpenCatalogue()) {
    case CatalogOpenResult::kOk:
      break;
    case CatalogOpenResult::kMissing:
      RaiseBox(kDatabaseLostText, kDatabaseErrorCaption, MessageIcon::kError);
      Then([this] { EndWindow(); });
      return false;
    case CatalogOpenResult::kOpenFailed:
      RaiseBox(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
      Then([this] { EndWindow(); });
      return false;
  }
  state_.started = true;
  // The layout ends with the reset display and the first status text.
  state_.modelCombo.windowText = kModelComboLayoutText;
  state_.firmwareCombo.windowText = kFirmwareComboLayoutText;
  ResetSelectionDisplay();
  SetStatusText(kPleaseSelectDevice);
  StartPoll();
  return true;
}

bool MainWindowPresenter::Close() {
  IntentScope intent(*this);
  if (state_.ended) return true;
  // A feed job stops at its next progress report and installs nothing;
  // the window goes at once (its worker is waited for when it is destroyed).
  if (feedBusy()) feedStop_->store(true);
  if (uploadRunning()) {
    // The window goes when the upload has ended; until then it says so.
    if (!closePending_ && upload_ == UploadPhase::kRunning) {
      SetStatusText(ClosingText(progressText_));
    }
    closePending_ = true;
    return false;
  }
  EndWindow();
  return true;
}

void MainWindowPresenter::EndWindow() {
  StopPoll();
  state_.pauseTimer.running = false;
  state_.ended = true;
}

// ---- Poll timer 1 and link supervision ------------------------------------------------

void MainWindowPresenter::StartPoll() {
  state_.pollTimer.running = true;
  state_.pollTimer.periodMs = kPollPeriodMs;
  ++state_.pollTimer.starts;
}

void MainWindowPresenter::StopPoll() { state_.pollTimer.running = false; }

void MainWindowPresenter::Tick() {
  IntentScope intent(*this);
  if (state_.ended || Blocked()) return;  // a box is up: supervision waits for it
  const TickReport report = session_.Tick();
  if (!report.ran) return;  // the upload holds the link
  if (report.adapterPresent) {
    state_.adapterLamp = *report.adapterPresent ? kBitmapLampGreen : kBitmapLampRed;
  }
  state_.portRefusals.insert(state_.portRefusals.end(), report.refusedPorts.begin(),
                             report.refusedPorts.end());
  if (report.adapter) state_.adapterHelp = adapterHelp_.Follow(*report.adapter, report.refusedPorts);
  // The identification found the catalogue unreadable: its box comes before
  // the display shows the device (as unknown).
  if (report.catalogueFailed) ReportCatalogueFailure();
  if (report.refreshStatusDisplay) Then([this] { RefreshStatusDisplay(); });
  if (verification_) VerifyOnTick(report);
}

void MainWindowPresenter::VerifyOnTick(const TickReport& report) {
  // However long the device takes to start its new firmware: until then
  // its lamp says where it is, and no box does.
  if (!report.identified) return;
  const std::shared_ptr<const UpdatePlan> plan = verification_->plan;
  verification_.reset();
  const VerifyResult verified = session_.CheckIdentity(*plan);
  // The device as identified is shown first; the box, if any, after it.
  if (verified.result == Verification::kNotVerified) {
    Then([this, text = UpdateErrorText(NotVerifiedText(*plan, verified))] {
      RaiseBox(text, title_, MessageIcon::kNone);
    });
  }
}

void MainWindowPresenter::ChooseKind(DeviceKind kind) {
  IntentScope intent(*this);
  state_.checkedRadio = kind;
  if (uploadRunning()) {
    pendingKind_ = kind;  // carried out when the upload has ended
    return;
  }
  Then([this, kind] { SwitchDeviceKind(kind); });
}

void MainWindowPresenter::SwitchDeviceKind(DeviceKind kind) {
  StopPoll();
  verification_.reset();  // another device, or none: nothing left to compare
  session_.SelectKind(kind);
  FillModelList(kind);
  Then([this] {
    RefreshStatusDisplay();
    Then([this] { StartPoll(); });
  });
}

// ---- Status display --------------------------------------------------------------------

void MainWindowPresenter::RefreshStatusDisplay() {
  const LinkStage stage = session_.linkStage();
  const DeviceProfile* profile = session_.profile();
  switch (stage) {
    case LinkStage::kClosed:
    case LinkStage::kOpen:
      state_.adapterLamp = stage == LinkStage::kOpen ? kBitmapLampGreen : kBitmapLampRed;
      state_.deviceLamp = kBitmapLampRed;
      ResetSelectionDisplay();
      SetStatusText(StatusText(stage, profile));
      return;
    case LinkStage::kIdentified:
      ShowStageModel(session_.identity().shownModel());
      // After the firmware list's box, if it raised one.
      Then([this, stage, profile] {
        state_.adapterLamp = kBitmapLampGreen;
        state_.deviceLamp = kBitmapLampGreen;
        SetLabel(state_.firmwareLabel, session_.identity().firmwareName);
        SetStatusText(StatusText(stage, profile));
      });
      return;
  }
}

void MainWindowPresenter::ShowStageModel(const std::u16string& model) {
  if (model.empty()) {
    ResetSelectionDisplay();
    return;
  }
  const std::vector<std::u16string>& entries = state_.modelCombo.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == model) {
      state_.modelCombo.selected = static_cast<int>(i);
      break;
    }
  }
  const std::u16string shown = ShowSelectedModel();
  if (!shown.empty()) FillFirmwareList(shown);
}

void MainWindowPresenter::ResetSelectionDisplay() {
  SetLabel(state_.modelLabel, kNoneSelected);
  state_.modelCombo.selected = kNoSelection;
  state_.modelCombo.windowText = kSelectEscModel;
  SetLabel(state_.firmwareLabel, kDisconnected);
  state_.firmwareCombo.entries.clear();
  state_.firmwareCombo.selected = kNoSelection;
  state_.firmwareCombo.windowText = kSelectEscFirmwareWindowText;
}

std::u16string MainWindowPresenter::ShowSelectedModel() {
  std::u16string model = state_.modelCombo.SelectedText();
  if (!model.empty()) SetLabel(state_.modelLabel, model);
  return model;
}

void MainWindowPresenter::FillModelList(DeviceKind kind) {
  state_.modelCombo.entries.clear();
  state_.modelCombo.selected = kNoSelection;
  QueryResult<std::vector<std::u16string>> models = session_.Models(kind);
  if (!models) return ReportCatalogueFailure();  // the list stays empty, never short
  state_.modelCombo.entries = std::move(*models);
}

void MainWindowPresenter::FillFirmwareList(const std::u16string& model) {
  state_.firmwareCombo.entries.clear();
  state_.firmwareCombo.selected = kNoSelection;
  QueryResult<std::vector<std::u16string>> files = session_.FirmwareFiles(model);
  if (!files) return ReportCatalogueFailure();
  state_.firmwareCombo.selected = session_.PreselectIndex(*files);
  state_.firmwareCombo.entries = std::move(*files);
}

void MainWindowPresenter::ReportCatalogueFailure() {
  // The one text the window has for a catalogue it cannot read, the one
  // shown when the file fails at start. The program goes on.
  RaiseBox(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
}

void MainWindowPresenter::SetLabel(ShownText& label, std::u16string_view text) {
  label.text = std::u16string(text);
  ++label.writes;
}

void MainWindowPresenter::SetStatusText(std::u16string_view text) {
  SetLabel(state_.statusLine, text);
}

// ---- Operator commands -------------------------------------------------------------------

void MainWindowPresenter::SelectModelEntry(int index) {
  IntentScope intent(*this);
  state_.modelCombo.selected = index;
}

void MainWindowPresenter::SelectFirmwareEntry(int index) {
  IntentScope intent(*this);
  state_.firmwareCombo.selected = index;
}

void MainWindowPresenter::Select() {
  IntentScope intent(*this);
  Then([this] {
    const std::u16string model = ShowSelectedModel();
    if (!model.empty()) FillFirmwareList(model);
  });
}

void MainWindowPresenter::Update() {
  IntentScope intent(*this);
  // One upload at a time, and none while the feed job may switch the
  // catalogue and the Firmware folder.
  if (uploadRunning() || feedBusy()) return;
  Then([this] { StartUpload(std::nullopt); });
}

void MainWindowPresenter::UpdateFromFile(std::filesystem::path image) {
  IntentScope intent(*this);
  if (uploadRunning() || feedBusy()) return;
  Then([this, image = std::move(image)] { StartUpload(image); });
}

void MainWindowPresenter::StartUpload(const std::optional<std::filesystem::path>& image) {
  if (uploadRunning() || feedBusy()) return;
  UpdateRequest request;
  if (image) {
    request.imagePath = *image;
    request.fileName = image->stem().u16string();
    request.policy = {.requireListedForModel = true, .verify = true};
  } else if (state_.firmwareCombo.selected != kNoSelection) {
    request.fileName = state_.firmwareCombo.SelectedText();
    // The device's next identification must report the image's version.
    request.policy.verify = true;
  }
  PreparedUpdate prepared = session_.PrepareUpdate(request);
  if (prepared.refusal != UpdateRefusal::kNone) return RefuseUpload(prepared, request);

  verification_.reset();
  progressText_.clear();
  upload_ = UploadPhase::kRunning;
  plan_ = std::make_shared<const UpdatePlan>(std::move(prepared.plan));
  // Timer 1 stops, and the front end hears of it, before the job touches
  // the link; from now on a tick leaves the link alone.
  StopPoll();
  session_.BeginUpload();
  Notify();
  host_.RunJob([this, plan = plan_] {
    ProgressPoster observer(host_, *this);
    UpdateRun run = session_.RunUpdate(*plan, observer, nullptr);
    host_.Post([this, run = std::move(run)] { UploadFinished(run); });
  });
}

void MainWindowPresenter::RefuseUpload(const PreparedUpdate& prepared,
                                       const UpdateRequest& request) {
  std::u16string text = prepared.text;
  std::u16string caption = prepared.refusal == UpdateRefusal::kFileEmpty ? applicationName_ : title_;
  const std::u16string name =
      request.imagePath ? request.imagePath->filename().u16string() : std::u16string();
  switch (prepared.refusal) {
    case UpdateRefusal::kOtherKindImage:
      text = UpdateErrorText(OtherKindImageText(*prepared.plan.profile, name));
      break;
    case UpdateRefusal::kNotListedForModel:
      text = UpdateErrorText(NotListedText(prepared.rows, name, session_.identity()));
      break;
    case UpdateRefusal::kCatalogueUnreadable:
      text = kDatabaseOpenFailedText;
      caption = kDatabaseErrorCaption;
      break;
    default:
      break;
  }
  if (text.empty()) return;  // no device kind chosen: nothing to say
  // Refused before the link is touched: polling goes on.
  upload_ = UploadPhase::kRefused;
  RaiseBox(text, caption, MessageIcon::kError);
  Then([this] { EndUpload(); });
}

void MainWindowPresenter::UploadProgress(int percent) {
  IntentScope intent(*this);
  if (upload_ != UploadPhase::kRunning) return;
  progressText_ = ProgressText(*plan_->profile, percent);
  SetStatusText(closePending_ ? ClosingText(progressText_) : progressText_);
}

void MainWindowPresenter::UploadFinished(const UpdateRun& run) {
  IntentScope intent(*this);
  if (upload_ != UploadPhase::kRunning) return;
  if (run.check != DeviceCheck::kSame || !run.report) {
    // Not the device on display, or no answer at the start: nothing was
    // written. A plain box, as every failure once the poll has stopped;
    // polling resumes after it and identifies whatever device is there.
    const DeviceProfile& profile = *plan_->profile;
    const std::u16string text =
        run.check == DeviceCheck::kChanged
            ? UpdateErrorText(DeviceChangedText(profile, plan_->device, session_.NameDevice(run.found)))
            : std::u16string(profile.texts.openingFailures.front());
    Then([this, text] {
      upload_ = UploadPhase::kFailed;
      RaiseBox(text, title_, MessageIcon::kNone);
      Then([this] {
        ResumePolling();
        EndUpload();
      });
    });
    return;
  }
  Then([this, report = *run.report] {
    const DeviceProfile& profile = *plan_->profile;
    switch (report.status) {
      case UploadStatus::kCompleted:
        // The completion text stays for the pause; then polling resumes.
        SetStatusText(ReportText(profile, report));
        if (plan_ && plan_->policy.verify) verification_ = PendingVerification{plan_};
        upload_ = UploadPhase::kPausing;
        state_.pauseTimer.running = true;
        state_.pauseTimer.periodMs = kUploadCompletePauseMs;
        ++state_.pauseTimer.starts;
        return;
      case UploadStatus::kStopped:
        ResumePolling();
        EndUpload();
        return;
      case UploadStatus::kFailed: {
        // A plain box captioned with the title; only an image that could
        // not be read again carries the error icon. The status line keeps
        // its last text.
        upload_ = UploadPhase::kFailed;
        const bool readError =
            report.fault == UploadFault::kReadError || report.fault == UploadFault::kImageChanged;
        const MessageIcon icon = readError ? MessageIcon::kError : MessageIcon::kNone;
        RaiseBox(ReportText(profile, report), title_, icon);
        Then([this] {
          ResumePolling();
          EndUpload();
        });
        return;
      }
    }
  });
}

void MainWindowPresenter::PauseElapsed() {
  IntentScope intent(*this);
  if (upload_ != UploadPhase::kPausing) return;
  state_.pauseTimer.running = false;
  ResumePolling();
  EndUpload();
}

void MainWindowPresenter::ResumePolling() {
  // The device is identified again on the next good probe.
  session_.ResumeAfterUpload();
  StartPoll();
}

void MainWindowPresenter::EndUpload() {
  upload_ = UploadPhase::kIdle;
  plan_.reset();
  if (pendingKind_) {
    const DeviceKind kind = *pendingKind_;
    pendingKind_.reset();
    SwitchDeviceKind(kind);
  }
  if (closePending_) {
    closePending_ = false;
    Then([this] { EndWindow(); });
  }
}

// ---- The release feed ------------------------------------------------------------------

void MainWindowPresenter::UpdateFeedItem() {
  state_.feedItemEnabled =
      state_.feedItemShown && !state_.ended && !uploadRunning() && !feedBusy();
}

void MainWindowPresenter::CheckForUpdates() {
  IntentScope intent(*this);
  if (!state_.feedItemShown || !state_.started || state_.ended) return;
  if (uploadRunning() || feedBusy()) return;  // never a catalogue switch under an upload
  Then([this] { StartFeedCheck(); });
}

void MainWindowPresenter::StartFeedCheck() {
  if (state_.ended || uploadRunning() || feedBusy()) return;
  feedPhase_ = FeedPhase::kChecking;
  SetStatusText(kFeedCheckingText);
  Notify();
  host_.RunJob([this, feed = feed_, stop = feedStop_] {
    FeedAnswer answer = feed->Check([&stop] { return !stop->load(); });
    host_.Post([this, answer = std::move(answer)] { FeedChecked(answer); });
  });
}

void MainWindowPresenter::FeedChecked(const FeedAnswer& answer) {
  IntentScope intent(*this);
  if (feedPhase_ != FeedPhase::kChecking || state_.ended) return;
  Then([this, answer] {
    SetStatusText(StatusText(session_.linkStage(), session_.profile()));
    if (answer.kind != FeedAnswer::Kind::kNewer) return ReportFeed(answer);
    feedPhase_ = FeedPhase::kAsking;
    RaiseQuestion(answer.text, title_, [this](bool yes) {
      if (yes) {
        StartFeedInstall();
      } else {
        EndFeed();
      }
    });
  });
}

void MainWindowPresenter::StartFeedInstall() {
  if (state_.ended) return EndFeed();
  feedPhase_ = FeedPhase::kInstalling;
  feedPercent_ = 0;
  SetStatusText(FeedDownloadText(0));
  Notify();
  host_.RunJob([this, feed = feed_, stop = feedStop_] {
    int posted = 0;
    FeedAnswer answer = feed->Install([&](int percent) {
      if (stop->load()) return false;
      if (percent != posted) {  // each new whole percentage, once
        posted = percent;
        host_.Post([this, percent] { FeedDownloadProgress(percent); });
      }
      return true;
    });
    host_.Post([this, answer = std::move(answer)] { FeedInstalled(answer); });
  });
}

void MainWindowPresenter::FeedDownloadProgress(int percent) {
  IntentScope intent(*this);
  if (feedPhase_ != FeedPhase::kInstalling || percent == feedPercent_) return;
  feedPercent_ = percent;
  SetStatusText(FeedDownloadText(percent));
}

void MainWindowPresenter::FeedInstalled(const FeedAnswer& answer) {
  IntentScope intent(*this);
  if (feedPhase_ != FeedPhase::kInstalling || state_.ended) return;
  Then([this, answer] {
    SetStatusText(StatusText(session_.linkStage(), session_.profile()));
    if (answer.kind == FeedAnswer::Kind::kInstalled) return UseInstalledSet(answer);
    ReportFeed(answer);
  });
}

void MainWindowPresenter::UseInstalledSet(const FeedAnswer& answer) {
  // Here, on the thread that ticks, between two ticks; no upload runs (UPDATE
  // waits for the feed job), so nothing reads the old catalogue or images.
  if (session_.UseDataFolder(answer.folder) != CatalogOpenResult::kOk) {
    feedPhase_ = FeedPhase::kReporting;
    RaiseBox(u"The new firmware list was installed but its catalogue could not be opened; the "
             u"firmware list in use stays.",
             title_, MessageIcon::kError);
    Then([this] { EndFeed(); });
    return;
  }
  feed_->NowInUse(answer.folder);
  // The lists from the new catalogue: the kind's models again, and the
  // device identified again, so that its names and firmware list are the
  // new catalogue's.
  const DeviceKind kind = session_.deviceKind();
  if (kind != DeviceKind::kNone) SwitchDeviceKind(kind);
  Then([this, answer] { ReportFeed(answer); });
}

void MainWindowPresenter::ReportFeed(const FeedAnswer& answer) {
  if (answer.kind == FeedAnswer::Kind::kStopped || answer.text.empty()) return EndFeed();
  feedPhase_ = FeedPhase::kReporting;
  const bool news =
      answer.kind == FeedAnswer::Kind::kUpToDate || answer.kind == FeedAnswer::Kind::kInstalled;
  RaiseBox(answer.text, title_, news ? MessageIcon::kInformation : MessageIcon::kError);
  Then([this] { EndFeed(); });
}

void MainWindowPresenter::EndFeed() { feedPhase_ = FeedPhase::kIdle; }

}  // namespace veltaro
