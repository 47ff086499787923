#include "core/session.h"

#include <algorithm>

#include "link/device_commands.h"
#include "update/image_file.h"
#include "update/prepare_upload.h"

namespace veltaro {
namespace {

bool Stopped(const WaitLimits& limits) { return limits.stop && limits.stop->load(); }

bool OpenErrorIsFinal(const WaitLimits& limits, int osError) {
  return limits.openErrorIsFinal && limits.openErrorIsFinal(osError);
}

bool EchoCameBack(ProbeOutcome probe) {
  return probe == ProbeOutcome::kNoReply || probe == ProbeOutcome::kWrongReply ||
         probe == ProbeOutcome::kGoodReply;
}

}  // namespace

Session::Session(PortBackend& ports, std::filesystem::path exeDir, SessionClock& clock)
    : link_(ports), exeDir_(std::move(exeDir)), clock_(clock) {}

Session::~Session() { link_.Close(); }

CatalogOpenResult Session::OpenCatalogue() { return db.OpenProductDatabase(exeDir_, CatalogKey()); }

// ---- Link supervision ------------------------------------------------------------

bool Session::SelectKind(DeviceKind kind) {
  if (uploading_.load()) return false;
  deviceKind_ = kind;
  portOpen_ = 0;
  linkStage_ = LinkStage::kClosed;
  refreshPending_ = 0;
  link_.Close();
  return true;
}

TickReport Session::Tick() {
  TickReport report;
  if (uploading_.load()) {
    report.ran = false;  // the upload owns the link
    return report;
  }
  const DeviceKind kind = deviceKind_.load();
  if (kind == DeviceKind::kNone) {
    // Adapter presence check: the port list only, the port is never opened.
    link_.ports.clear();
    link_.EnumeratePorts(link_.ports);
    bool present = false;
    for (const PortInfo& port : link_.ports) present = present || IsAdapter(port);
    report.adapterPresent = present;
    return report;
  }
  if (kind != DeviceKind::kEsc && kind != DeviceKind::kBox) return report;

  if (portOpen_.load() == 0) {
    const bool opened = link_.OpenAdapterPort();
    NoteRefusedPorts(report);
    if (!opened) return report;  // tried again on the next tick
    linkStage_ = LinkStage::kOpen;
    portOpen_ = 1;
    report.refreshStatusDisplay = true;
  } else {
    report.probe = Probe(report);
  }
  return report;
}

void Session::NoteRefusedPorts(TickReport& report) {
  // A port that has gone from the list is told about again when it next
  // refuses: that is another plug-in.
  std::erase_if(reportedPorts_, [this](const std::u16string& name) {
    for (const PortInfo& port : link_.ports) {
      if (IsAdapter(port) && port.name == name) return false;
    }
    return true;
  });
  for (const PortOpenFailure& failure : link_.openFailures()) {
    if (std::find(reportedPorts_.begin(), reportedPorts_.end(), failure.portName) !=
        reportedPorts_.end()) {
      continue;
    }
    reportedPorts_.push_back(failure.portName);
    report.refusedPorts.push_back({failure.portName, failure.osError});
  }
}

ProbeOutcome Session::Probe(TickReport& report) {
  const bool esc = deviceKind_.load() == DeviceKind::kEsc;
  const std::uint8_t probe = esc ? cmd::kEscProbe : cmd::kBoxProbe;
  const int replyLength = esc ? cmd::kEscProbeReplyLength : cmd::kBoxProbeReplyLength;
  link_.step = {LineStepKind::kProbe, 0};
  const ExchangeResult result =
      link_.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, rxBuffer,
                     static_cast<std::uint8_t>(replyLength), cmd::kProbeReplyTimeoutMs);

  if (result == ExchangeResult::kSendFailure) {
    // Adapter gone or the line dead: start over from a closed port.
    link_.Close();
    portOpen_ = 0;
    linkStage_ = LinkStage::kClosed;
    report.refreshStatusDisplay = true;
    return ProbeOutcome::kSendFailure;
  }
  if (result == ExchangeResult::kMissingReply) return ProbeOutcome::kNoReply;

  const bool good = esc ? (rxBuffer[0] == cmd::kEscProbeReply ||
                           rxBuffer[0] == cmd::kEscProbeReplyAlt)
                        : (rxBuffer[0] == cmd::kBoxProbeReply0 &&
                           rxBuffer[1] == cmd::kBoxProbeReply1);
  if (!good) return ProbeOutcome::kWrongReply;
  if (linkStage_.load() == LinkStage::kIdentified && refreshPending_.load() == 0) {
    return ProbeOutcome::kGoodReply;
  }
  if (!IdentifyDevice(report)) return ProbeOutcome::kGoodReply;  // the next good probe tries again
  refreshPending_ = 0;
  linkStage_ = LinkStage::kIdentified;
  report.identified = true;
  report.refreshStatusDisplay = true;
  return ProbeOutcome::kGoodReply;
}

bool Session::IdentifyDevice(TickReport& report) {
  const DeviceKind kind = deviceKind_.load();
  const bool esc = kind == DeviceKind::kEsc;
  const int length = esc ? cmd::kEscVersionLength : cmd::kBoxVersionLength;
  const std::uint8_t identify = cmd::kIdentify;
  link_.step = {LineStepKind::kIdentify, 0};
  if (link_.Exchange({&identify, 1}, cmd::kCommandEchoTimeoutMs, rxBuffer,
                     static_cast<std::uint8_t>(length),
                     cmd::kIdentifyReplyTimeoutMs) != ExchangeResult::kOk) {
    return false;
  }
  // ESC: software 0..3, hardware 4..7. Program Box: hardware 0..3,
  // software 2..5 (2 and 3 belong to both), 6 unused.
  const int hardwareAt = esc ? 4 : 0;
  const int softwareAt = esc ? 0 : 2;
  DeviceIdentity identity;
  identity.kind = kind;
  for (int i = 0; i < 4; ++i) {
    identity.hardwareVersion[i] = rxBuffer[hardwareAt + i];
    identity.softwareVersion[i] = rxBuffer[softwareAt + i];
  }
  QueryResult<std::u16string> model = db.LookupDeviceModel(identity.hardwareVersion);
  QueryResult<FirmwareMatch> match = db.LookupFirmware(identity.softwareVersion);
  if (!model || !match) {
    // The catalogue could not be read: nothing is taken from it, so the
    // device shows as unknown rather than by a half-read answer.
    report.catalogueFailed = true;
    model = std::u16string();
    match = FirmwareMatch();
  }
  identity.deviceModel = std::move(*model);
  identity.firmwareName = std::move(match->firmwareName);
  identity.firmwareFile = std::move(match->firmwareFile);
  identity.firmwareModel = std::move(match->firmwareModel);
  identity_ = std::move(identity);
  return true;
}

// ---- Blocking identification ---------------------------------------------------------

bool Session::SleepUntilNextTick(const WaitLimits& limits, std::chrono::nanoseconds deadline) {
  const std::chrono::nanoseconds left = deadline - clock_.Now();
  if (left <= std::chrono::nanoseconds::zero() || limits.period <= std::chrono::milliseconds::zero()) {
    return false;
  }
  clock_.Sleep(std::min<std::chrono::nanoseconds>(limits.period, left));
  return true;
}

IdentifyResult Session::Identify(DeviceKind kind, const WaitLimits& limits) {
  IdentifyResult result;
  SelectKind(kind);
  const auto deadline = clock_.Now() + limits.within;
  bool everOpened = false;
  bool echoed = false;
  while (!Stopped(limits) && clock_.Now() < deadline) {
    const TickReport tick = Tick();
    echoed = echoed || EchoCameBack(tick.probe);
    if (tick.identified) result.catalogueFailed = tick.catalogueFailed;
    if (linkStage_.load() == LinkStage::kIdentified) {
      result.identity = identity_;
      return result;
    }
    const bool open = portOpen_.load() != 0;
    if (open && !everOpened) {
      everOpened = true;
      continue;  // just opened: probe at once
    }
    if (!open && !everOpened && OpenErrorIsFinal(limits, link_.lastOpenError())) break;
    if (!SleepUntilNextTick(limits, deadline)) break;
  }
  if (Stopped(limits)) {
    result.failure = IdentifyFailure::kStopped;
  } else if (!everOpened) {
    result.failure = IdentifyFailure::kPortNotOpened;
    result.osError = link_.lastOpenError();
  } else {
    result.failure = echoed ? IdentifyFailure::kNoAnswer : IdentifyFailure::kNoEcho;
  }
  return result;
}

// ---- Updates -------------------------------------------------------------------------

namespace {

UpdateRefusal RefusalOf(ImageRefusal refusal) {
  switch (refusal) {
    case ImageRefusal::kFileMissing:
      return UpdateRefusal::kFileMissing;
    case ImageRefusal::kReadError:
      return UpdateRefusal::kReadError;
    case ImageRefusal::kFormatError:
      return UpdateRefusal::kFormatError;
    case ImageRefusal::kFileEmpty:
      return UpdateRefusal::kFileEmpty;
    case ImageRefusal::kChainError:
      return UpdateRefusal::kChainError;
  }
  return UpdateRefusal::kFormatError;
}

PreparedUpdate Refused(PreparedUpdate prepared, UpdateRefusal refusal, std::u16string_view text) {
  prepared.refusal = refusal;
  prepared.text = std::u16string(text);
  return prepared;
}

}  // namespace

PreparedUpdate Session::PrepareUpdate(const UpdateRequest& request) const {
  PreparedUpdate prepared;
  prepared.plan.policy = request.policy;
  const DeviceProfile* profile = ProfileForKind(static_cast<int>(deviceKind_.load()));
  if (!profile) return Refused(std::move(prepared), UpdateRefusal::kNotConnected, {});
  prepared.plan.profile = profile;
  if (linkStage_.load() != LinkStage::kIdentified) {
    return Refused(std::move(prepared), UpdateRefusal::kNotConnected,
                   profile->texts.connectionError);
  }
  if (!request.fileName && !request.imagePath) {
    return Refused(std::move(prepared), UpdateRefusal::kNothingChosen,
                   profile->texts.selectFirmware);
  }

  if (request.imagePath && request.imagePath->extension().u16string() != profile->imageExtension) {
    return Refused(std::move(prepared), UpdateRefusal::kOtherKindImage, {});
  }

  // The image's catalogue row: what the policy judges by, and what a
  // verification compares with.
  const UpdatePolicy& policy = request.policy;
  if (request.fileName) {
    QueryResult<std::optional<FirmwareRow>> row = db.FirmwareRowOf(*request.fileName);
    const bool needed = policy.requireListedForModel || policy.skipIfCurrent || policy.verify;
    if (!row && needed) return Refused(std::move(prepared), UpdateRefusal::kCatalogueUnreadable, {});
    if (row) prepared.plan.listed = std::move(*row);
  }
  const std::optional<FirmwareRow>& listed = prepared.plan.listed;
  if (policy.requireListedForModel &&
      !(listed && listed->deviceModel == identity_.shownModel())) {
    return Refused(std::move(prepared), UpdateRefusal::kNotListedForModel, {});
  }
  if (policy.skipIfCurrent && listed && listed->software == identity_.softwareVersion) {
    prepared.alreadyCurrent = true;
    return prepared;
  }

  std::optional<std::filesystem::path> path = request.imagePath;
  if (!path) path = FirmwareImagePath(exeDir_, *request.fileName, profile->imageExtension);
  PreparedUpload upload = PrepareUpload(*profile, path);
  if (upload.refusal) {
    prepared.fault = std::move(upload.fault);
    return Refused(std::move(prepared), RefusalOf(*upload.refusal),
                   RefusalText(*profile, *upload.refusal));
  }
  prepared.plan.imagePath = *path;
  prepared.plan.packets = std::move(*upload.plan);
  return prepared;
}

void Session::BeginUpload() { uploading_ = true; }

UploadReport Session::RunUpdate(const UpdatePlan& plan, UploadObserver& observer,
                                const std::atomic<bool>* stop) {
  return Upload(link_, *plan.profile, plan.packets, observer, stop);
}

void Session::ResumeAfterUpload() {
  refreshPending_ = 1;
  uploading_ = false;
}

VerifyResult Session::Verify(const UpdatePlan& plan, const WaitLimits& limits) {
  VerifyResult result;
  const auto deadline = clock_.Now() + limits.within;
  bool identified = false;
  while (!Stopped(limits) && clock_.Now() < deadline) {
    const bool wasOpen = portOpen_.load() != 0;
    Tick();
    if (linkStage_.load() == LinkStage::kIdentified && refreshPending_.load() == 0) {
      identified = true;
      break;
    }
    const bool open = portOpen_.load() != 0;
    if (!open && OpenErrorIsFinal(limits, link_.lastOpenError())) break;
    if (open && !wasOpen) continue;  // just opened: probe at once
    if (!SleepUntilNextTick(limits, deadline)) break;
  }
  if (!identified) {
    result.result = Stopped(limits) ? Verification::kStopped : Verification::kNotIdentified;
    return result;
  }
  return CheckIdentity(plan);
}

VerifyResult Session::CheckIdentity(const UpdatePlan& plan) const {
  VerifyResult result;
  result.after = identity_;
  if (!plan.listed) {
    result.result = Verification::kAgainstNothing;
  } else {
    result.result = identity_.softwareVersion == plan.listed->software ? Verification::kVerified
                                                                       : Verification::kNotVerified;
  }
  return result;
}

UpdateOutcome Session::Update(const UpdateRequest& request, UploadObserver& observer,
                              const WaitLimits& limits) {
  UpdateOutcome outcome;
  outcome.prepared = PrepareUpdate(request);
  if (outcome.prepared.refusal != UpdateRefusal::kNone) return outcome;
  if (outcome.prepared.alreadyCurrent) {
    outcome.status = UpdateOutcome::Status::kUpToDate;
    return outcome;
  }
  const UpdatePlan& plan = outcome.prepared.plan;
  const auto start = clock_.Now();
  BeginUpload();
  outcome.report = RunUpdate(plan, observer, limits.stop);
  const bool completed = outcome.report->status == UploadStatus::kCompleted;
  // The device starts its new firmware before it is asked who it is.
  if (completed) clock_.Sleep(std::chrono::milliseconds(cmd::kUploadCompletePauseMs));
  ResumeAfterUpload();
  outcome.uploadTime = clock_.Now() - start;
  if (!completed) {
    outcome.status = UpdateOutcome::Status::kUploadEnded;
    return outcome;
  }
  outcome.status = UpdateOutcome::Status::kWritten;
  if (plan.policy.verify) outcome.verification = Verify(plan, limits);
  return outcome;
}

// ---- Catalogue lists -------------------------------------------------------------------

QueryResult<std::vector<std::u16string>> Session::Models(DeviceKind kind) const {
  return db.FillModelList(static_cast<int>(kind));
}

QueryResult<std::vector<std::u16string>> Session::FirmwareFiles(const std::u16string& model) const {
  return db.FillFirmwareList(model);
}

int Session::PreselectIndex(const std::vector<std::u16string>& firmwareFiles) const {
  return veltaro::PreselectIndex(firmwareFiles, identity_.firmwareFile);
}

}  // namespace veltaro
