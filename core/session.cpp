/*
 * Keeps a serial link to one device alive through repeated ticks, names the device from a
 * catalogue and writes firmware to it. Tick opens the port on one call and probes on later ones; a
 * good probe leads to an identification, stored in identity_. Identify and Verify block by calling
 * Tick until a deadline. An update is prepared from identity_ and the catalogue, the device is
 * asked again who it is, the image is written, and ticking resumes. BeginUpload and
 * ResumeAfterUpload bracket the writing: between them uploading_ holds off ticks, a change of kind
 * and a change of folder.
 */
#include "core/session.h"

#include <algorithm>

#include "link/device_commands.h"
#include "update/image_file.h"
#include "update/prepare_upload.h"

namespace veltaro {
namespace {

// Limits without a stop flag cannot be stopped; such a wait ends by its result or its deadline.
bool Stopped(const WaitLimits& limits) { return limits.stop && limits.stop->load(); }

// With no callback set no open error is final, and a closed port is retried until the deadline.
bool OpenErrorIsFinal(const WaitLimits& limits, int osError) {
  return limits.openErrorIsFinal && limits.openErrorIsFinal(osError);
}

// A missing or wrong reply still counts: ProbeExchange reports a failed send separately, so these
// outcomes mean the line itself works. Identify uses this to tell kNoAnswer from kNoEcho.
bool EchoCameBack(ProbeOutcome probe) {
  return probe == ProbeOutcome::kNoReply || probe == ProbeOutcome::kWrongReply ||
         probe == ProbeOutcome::kGoodReply;
}

}  // namespace

Session::Session(PortBackend& ports, std::filesystem::path exeDir, SessionClock& clock)
    : link_(ports), exeDir_(std::move(exeDir)), clock_(clock) {}

Session::~Session() { link_.Close(); }

// Opens from exeDir_, the folder in which PrepareUpdate also looks up image files by name.
CatalogOpenResult Session::OpenCatalogue() { return db_.OpenProductDatabase(exeDir_, CatalogKey()); }

// Switches catalogue and image folder together. identity_ is left alone, so the device keeps the
// names from the previous catalogue until it is next identified.
CatalogOpenResult Session::UseDataFolder(const std::filesystem::path& folder) {
  if (uploading_.load()) return CatalogOpenResult::kOpenFailed;
  // Opened beside the catalogue in use, so that a refusal leaves that one
  // open.
  ProductCatalog next;
  const CatalogOpenResult opened = next.OpenProductDatabase(folder, CatalogKey());
  if (opened != CatalogOpenResult::kOk) return opened;
  // Reached after a successful open, so db_ and exeDir_ change as a pair and file names from the
  // catalogue are looked up in its own folder.
  db_ = std::move(next);
  exeDir_ = folder;
  return opened;
}

// ---- Link supervision ------------------------------------------------------------

bool Session::SelectKind(DeviceKind kind) {
  // Closing the link here would pull it from under a running upload.
  if (uploading_.load()) return false;
  // A kind without a profile gives null, which leaves Tick with the adapter presence check.
  // identity_ keeps its old value; the closed stage below is what stops PrepareUpdate from relying
  // on it.
  profile_ = ProfileOf(kind);
  portOpen_ = false;
  linkStage_ = LinkStage::kClosed;
  refreshPending_ = false;
  link_.Close();
  return true;
}

// Does one step per call: look for an adapter, open the port, or probe. The tick that opens the
// port does not probe, so identification takes at least two ticks from a closed port.
TickReport Session::Tick() {
  TickReport report;
  if (uploading_.load()) {
    report.ran = false;  // the upload owns the link
    return report;
  }
  const DeviceProfile* profile = profile_.load();
  if (profile == nullptr) {
    // Adapter presence check: the port list only, the port is never opened.
    link_.ports.clear();
    link_.EnumeratePorts(link_.ports);
    report.adapterPresent = FindAdapter(report).portListed;
    return report;
  }
  if (!portOpen_.load()) {
    const bool opened = link_.OpenAdapterPort();
    // Noted even when a port did open: with two adapters, one may refuse before the other is
    // accepted, and that refusal is still told.
    NoteRefusedPorts(report);
    AdapterFindings& found = FindAdapter(report);
    if (!opened) {
      // Lists all of this attempt's failures on each failing tick, unlike refusedPorts, which
      // carries a port just once per plug-in.
      for (const PortOpenFailure& failure : link_.openFailures()) {
        found.refusing.push_back({failure.portName, failure.osError});
      }
      return report;  // tried again on the next tick
    }
    linkStage_ = LinkStage::kOpen;
    portOpen_ = true;
    report.refreshStatusDisplay = true;
  } else {
    report.probe = Probe(*profile, report);
  }
  return report;
}

// Replaces any findings already in the report and returns a reference into it, so the caller can
// add to them.
AdapterFindings& Session::FindAdapter(TickReport& report) {
  AdapterFindings& found = report.adapter.emplace();
  for (const PortInfo& port : link_.ports) found.portListed = found.portListed || IsAdapter(port);
  // Only then: it asks the system once more, and an adapter with a port
  // needs no driver.
  if (!found.portListed) link_.ListPortlessAdapters(found.withoutPort);
  return found;
}

// Reports a refusing port once while it stays listed. A port refusing on ticks 1, 2 and 3 is told
// on tick 1; if it is gone on tick 4 its name is dropped, and a refusal on tick 5 is told again. A
// successful open does not drop the name.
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

// Shared by the ticks and RecheckDevice. The reply lands in rxBuffer_, which ReadVersion
// overwrites, so it is judged here before anything else is sent.
ProbeOutcome Session::ProbeExchange(const IdentificationRule& rule) {
  const std::uint8_t probe = rule.probe;
  link_.step = {LineStepKind::kProbe, 0};
  const ExchangeResult result =
      link_.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, rxBuffer_,
                     static_cast<std::uint8_t>(rule.probeReplyLength), cmd::kProbeReplyTimeoutMs);
  switch (result) {
    case ExchangeResult::kSendFailure:
      return ProbeOutcome::kSendFailure;
    // Kept apart from a send failure because Probe closes the port on that one, but leaves it open
    // for a silent device.
    case ExchangeResult::kMissingReply:
      return ProbeOutcome::kNoReply;
    case ExchangeResult::kOk:
      break;
  }
  return rule.IsGoodProbeReply(rxBuffer_) ? ProbeOutcome::kGoodReply : ProbeOutcome::kWrongReply;
}

// Moves the link stage on by one probe. A good reply leads to an identify command when the device
// is not identified yet or refreshPending_ asks for it; otherwise the probe just confirms the
// link.
ProbeOutcome Session::Probe(const DeviceProfile& profile, TickReport& report) {
  const ProbeOutcome outcome = ProbeExchange(profile.identification);
  // Taken before the stage changes: further down it tells whether the old version bytes belong to
  // a device still on display.
  const bool identified = linkStage_.load() == LinkStage::kIdentified;
  switch (outcome) {
    case ProbeOutcome::kSendFailure:
      // Adapter gone or the line dead: start over from a closed port.
      link_.Close();
      // The next Tick sees a closed port and opens it anew.
      portOpen_ = false;
      linkStage_ = LinkStage::kClosed;
      report.refreshStatusDisplay = true;
      return outcome;
    case ProbeOutcome::kNoReply:
    case ProbeOutcome::kWrongReply:
      // The device stays on display, but whatever answers next may be
      // another one (an ESC swapped behind the Program Box): it is asked
      // who it is before it counts as identified again.
      if (identified) refreshPending_ = true;
      return outcome;
    case ProbeOutcome::kGoodReply:
    // Listed to complete the switch; ProbeExchange does not return it.
    case ProbeOutcome::kNotSent:
      break;
  }
  if (identified && !refreshPending_.load()) return outcome;
  // Copied now because IdentifyDevice overwrites identity_.
  const VersionBytes hardwareBefore = identity_.hardwareVersion;
  const VersionBytes softwareBefore = identity_.softwareVersion;
  if (!IdentifyDevice(profile, report)) return outcome;  // the next good probe tries again
  // Equal bytes are not enough: after a send failure the stage was closed, so the same device
  // coming back still refreshes the display. A single missed reply keeps the stage, and the same
  // bytes then leave the display as it is.
  const bool same = identified && identity_.hardwareVersion == hardwareBefore &&
                    identity_.softwareVersion == softwareBefore;
  refreshPending_ = false;
  linkStage_ = LinkStage::kIdentified;
  report.identified = true;
  // After an upload the display is refreshed even for unchanged bytes. The request is cleared on a
  // successful identification, so it outlasts ticks on which the device does not answer.
  report.refreshStatusDisplay = !same || refreshAfterUpload_;
  refreshAfterUpload_ = false;
  return outcome;
}

// Has to follow a good probe directly. On failure device is left untouched.
bool Session::ReadVersion(const IdentificationRule& rule, DeviceIdentity& device) {
  const std::uint8_t identify = cmd::kIdentify;
  link_.step = {LineStepKind::kIdentify, 0};
  if (link_.Exchange({&identify, 1}, cmd::kCommandEchoTimeoutMs, rxBuffer_,
                     static_cast<std::uint8_t>(rule.versionLength),
                     cmd::kIdentifyReplyTimeoutMs) != ExchangeResult::kOk) {
    return false;
  }
  // Both offsets count from the start of the reply, and the ranges may overlap: with hardwareAt 0
  // and softwareAt 2, bytes 2 and 3 go into both versions. versionLength must cover both ranges,
  // or the loop would read bytes this reply did not fill.
  const auto hardware = static_cast<std::size_t>(rule.hardwareAt);
  const auto software = static_cast<std::size_t>(rule.softwareAt);
  for (std::size_t i = 0; i < device.hardwareVersion.size(); ++i) {
    device.hardwareVersion[i] = rxBuffer_[hardware + i];
    device.softwareVersion[i] = rxBuffer_[software + i];
  }
  return true;
}

// Takes the names from both queries or from neither, and returns false when either could not be
// read. The version bytes are left as they are.
bool Session::LookUpNames(DeviceIdentity& device) const {
  QueryResult<std::u16string> model = db_.LookupDeviceModel(device.hardwareVersion);
  QueryResult<FirmwareMatch> match = db_.LookupFirmware(device.softwareVersion);
  const bool read = model && match;
  if (!read) {
    // The catalogue could not be read: nothing is taken from it, so the
    // device shows as unknown rather than by a half-read answer.
    model = std::u16string();
    match = FirmwareMatch();
  }
  // Both results hold a value here, read or empty, which the dereferences need.
  device.deviceModel = std::move(*model);
  device.firmwareName = std::move(match->firmwareName);
  device.firmwareFile = std::move(match->firmwareFile);
  device.firmwareModel = std::move(match->firmwareModel);
  return read;
}

// Works on a copy and drops the lookup's result: with an unreadable catalogue the device comes
// back with empty names.
DeviceIdentity Session::NameDevice(DeviceIdentity device) const {
  LookUpNames(device);
  return device;
}

// Builds the identity aside, so a failed read leaves the previous one whole. An unreadable
// catalogue does not fail the identification; it is flagged in the report and the names stay
// empty.
bool Session::IdentifyDevice(const DeviceProfile& profile, TickReport& report) {
  DeviceIdentity identity;
  identity.kind = profile.kind;
  if (!ReadVersion(profile.identification, identity)) return false;
  if (!LookUpNames(identity)) report.catalogueFailed = true;
  identity_ = std::move(identity);
  return true;
}

// ---- Blocking identification ---------------------------------------------------------

bool Session::SleepUntilNextTick(const WaitLimits& limits, std::chrono::nanoseconds deadline) {
  // False tells the caller to give up. A period of zero or less also gives false, so such a wait
  // does not repeat a failed round.
  const std::chrono::nanoseconds left = deadline - clock_.Now();
  if (left <= std::chrono::nanoseconds::zero() || limits.period <= std::chrono::milliseconds::zero()) {
    return false;
  }
  // Cut short at the deadline: with a period of 500 ms and 120 ms left it sleeps 120 ms.
  clock_.Sleep(std::min<std::chrono::nanoseconds>(limits.period, left));
  return true;
}

// Starts over from a closed port, even for the kind already selected, so the identity returned was
// read during this call. No upload may be running, since ticks do nothing then.
IdentifyResult Session::Identify(DeviceKind kind, const WaitLimits& limits) {
  IdentifyResult result;
  SelectKind(kind);
  // With limits.within at zero no tick runs, and the result is kPortNotOpened unless a stop was
  // requested.
  const auto deadline = clock_.Now() + limits.within;
  bool everOpened = false;
  bool echoed = false;
  while (!Stopped(limits) && clock_.Now() < deadline) {
    const TickReport tick = Tick();
    if (tick.adapter) result.withoutPort = tick.adapter->withoutPort;
    echoed = echoed || EchoCameBack(tick.probe);
    if (tick.identified) result.catalogueFailed = tick.catalogueFailed;
    if (linkStage_.load() == LinkStage::kIdentified) {
      result.identity = identity_;
      return result;
    }
    const bool open = portOpen_.load();
    // Just the first opening skips the sleep; a port reopened after a send failure waits one
    // period before its probe.
    if (open && !everOpened) {
      everOpened = true;
      continue;  // just opened: probe at once
    }
    // Final errors end the wait while the port has not opened yet. Once it has, a later refusal
    // may come from a replugged adapter and is retried until the deadline.
    if (!open && !everOpened && OpenErrorIsFinal(limits, link_.lastOpenError())) break;
    if (!SleepUntilNextTick(limits, deadline)) break;
  }
  // A stop outranks the other causes, which would otherwise blame the port or the device for a
  // wait that was cut short.
  if (Stopped(limits)) {
    result.failure = IdentifyFailure::kStopped;
  } else if (!everOpened) {
    result.failure = IdentifyFailure::kPortNotOpened;
    result.osError = link_.lastOpenError();
  } else {
    // One echo during the whole wait is enough for kNoAnswer: the line worked but the device was
    // not identified.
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
  // Reached by a value outside the enumerators above.
  return UpdateRefusal::kFormatError;
}

// Keeps what was filled in so far, so a refusal still carries the device, the rows and the listed
// entry found before it.
PreparedUpdate Refused(PreparedUpdate prepared, UpdateRefusal refusal, std::u16string_view text) {
  prepared.refusal = refusal;
  prepared.text = std::u16string(text);
  return prepared;
}

}  // namespace

// Depends on its arguments alone, not on a session, so its result can be passed on as
// request.image and reused by PrepareUpdate. The extension is checked first, then the catalogue
// rows, then the file itself.
PreparedImage PrepareImage(const DeviceProfile& profile, const ProductCatalog& catalogue,
                           const std::filesystem::path& exeDir, const UpdateRequest& request) {
  PreparedImage image;
  // Moves image out, so it has to be the last use of image on its path.
  const auto refuse = [&image](UpdateRefusal refusal, std::u16string_view text) {
    image.refusal = refusal;
    image.text = std::u16string(text);
    return std::move(image);
  };
  // The comparison is exact, dot and case included: if the profile has ".bin", a file ending in
  // ".BIN" is refused.
  if (request.imagePath && request.imagePath->extension().u16string() != profile.imageExtension) {
    return refuse(UpdateRefusal::kOtherKindImage, {});
  }
  // The image's catalogue rows: what the policy judges by, and what a
  // verification compares with. A verification can do without them; the
  // policy's own checks cannot.
  const UpdatePolicy& policy = request.policy;
  if (request.fileName) {
    QueryResult<std::vector<FirmwareRow>> rows = catalogue.RowsNaming(*request.fileName);
    const bool needed = policy.requireListedForModel || policy.skipIfCurrent;
    if (!rows && needed) return refuse(UpdateRefusal::kCatalogueUnreadable, {});
    // Lets the caller tell a catalogue that could not be read from one that has no rows for this
    // file name.
    image.rowsUnreadable = !rows;
    if (rows) image.rows = std::move(*rows);
  }
  // A file named directly wins over fileName, which then still supplies the catalogue rows. One of
  // the two must be given, as path is dereferenced below.
  std::optional<std::filesystem::path> path = request.imagePath;
  if (!path && request.fileName) {
    path = FirmwareImagePath(exeDir, *request.fileName, profile.imageExtension);
  }
  PreparedUpload upload = PrepareUpload(profile, path);
  if (upload.refusal) {
    // Set before refuse moves image out.
    image.fault = std::move(upload.fault);
    return refuse(RefusalOf(*upload.refusal), RefusalText(profile, *upload.refusal));
  }
  image.path = *path;
  image.packets = std::move(*upload.plan);
  return image;
}

// Sends nothing to the device; it judges by the identity last read. The link is checked before the
// request, so an unconnected device is reported even when nothing was chosen.
PreparedUpdate Session::PrepareUpdate(const UpdateRequest& request) const {
  PreparedUpdate prepared;
  prepared.plan.policy = request.policy;
  const DeviceProfile* profile = profile_.load();
  if (!profile) return Refused(std::move(prepared), UpdateRefusal::kNotConnected, {});
  prepared.plan.profile = profile;
  prepared.plan.device = identity_;
  if (linkStage_.load() != LinkStage::kIdentified) {
    return Refused(std::move(prepared), UpdateRefusal::kNotConnected,
                   profile->texts.connectionError);
  }
  if (!request.fileName && !request.imagePath) {
    return Refused(std::move(prepared), UpdateRefusal::kNothingChosen,
                   profile->texts.selectFirmware);
  }

  // A ready image is copied, rows and refusal included, and neither the catalogue nor the file is
  // read again here.
  PreparedImage image =
      request.image ? *request.image : PrepareImage(*profile, db_, exeDir_, request);
  // Stays empty for a file named just by its path; Judge then skips the comparison by name.
  prepared.plan.fileName = request.fileName.value_or(u"");
  // Filled before the image's refusal is looked at, so the caller has the rows in that case too.
  if (const FirmwareRow* row = RowForModel(image.rows, identity_.shownModel())) {
    prepared.plan.listed = *row;
  }
  prepared.rows = std::move(image.rows);
  if (image.refusal != UpdateRefusal::kNone) {
    prepared.fault = std::move(image.fault);
    return Refused(std::move(prepared), image.refusal, image.text);
  }

  const UpdatePolicy& policy = request.policy;
  const std::optional<FirmwareRow>& listed = prepared.plan.listed;
  if (policy.requireListedForModel && !listed) {
    return Refused(std::move(prepared), UpdateRefusal::kNotListedForModel, {});
  }
  // Without a row for the shown model there is no version to compare, and the update goes ahead.
  // When it is current, the plan returns without path or packets, so alreadyCurrent must be
  // checked before the plan is run.
  if (policy.skipIfCurrent && listed && listed->software == identity_.softwareVersion) {
    prepared.alreadyCurrent = true;
    return prepared;
  }
  prepared.plan.imagePath = std::move(image.path);
  prepared.plan.packets = std::move(image.packets);
  return prepared;
}

// Call before RunUpdate, which does not set the flag itself, and pair with ResumeAfterUpload, or
// ticks stay suspended.
void Session::BeginUpload() { uploading_ = true; }

// Guards against a device swapped since the plan was made. Silence or a wrong reply is tried
// again, but differing version bytes settle it at once as kChanged. found is filled once a version
// was read, without names.
DeviceCheck Session::RecheckDevice(const UpdatePlan& plan, DeviceIdentity& found) {
  const IdentificationRule& rule = plan.profile->identification;
  // A tick's identification: the probe, and right after its good reply the
  // identify command. A device answers 0xD7 with its version bytes only
  // then (the Program Box answers it otherwise in its opening steps).
  for (int attempt = 0; attempt < cmd::kRecheckAttempts; ++attempt) {
    const ProbeOutcome probe = ProbeExchange(rule);
    if (probe == ProbeOutcome::kSendFailure) break;  // nothing comes back on the line
    if (probe != ProbeOutcome::kGoodReply) continue;
    DeviceIdentity now;
    now.kind = plan.device.kind;
    if (!ReadVersion(rule, now)) continue;
    const bool same = now.hardwareVersion == plan.device.hardwareVersion &&
                      now.softwareVersion == plan.device.softwareVersion;
    found = std::move(now);
    return same ? DeviceCheck::kSame : DeviceCheck::kChanged;
  }
  return DeviceCheck::kNoAnswer;
}

// Writes nothing unless the recheck finds the same version bytes as the plan.
UpdateRun Session::RunUpdate(const UpdatePlan& plan, UploadObserver& observer,
                             const std::atomic<bool>* stop) {
  UpdateRun run;
  run.check = RecheckDevice(plan, run.found);
  if (run.check == DeviceCheck::kSame) {
    run.report = Upload(link_, *plan.profile, plan.packets, observer, stop);
  }
  return run;
}

// Leaves the stage as it was, so a device on display stays there while it is asked again who it
// is.
void Session::ResumeAfterUpload() {
  refreshPending_ = true;
  refreshAfterUpload_ = true;
  // Cleared last, so that a Tick no longer held off by it finds both requests in place.
  uploading_ = false;
}

// Call after ResumeAfterUpload: ticks run again from there, and its refreshPending_ marks
// identity_ as older than the upload.
VerifyResult Session::Verify(const UpdatePlan& plan, const WaitLimits& limits) {
  VerifyResult result;
  const auto deadline = clock_.Now() + limits.within;
  bool identified = false;
  while (!Stopped(limits) && clock_.Now() < deadline) {
    const bool wasOpen = portOpen_.load();
    Tick();
    // The stage alone could still date from before the upload; refreshPending_ is cleared when the
    // version has been read again.
    if (linkStage_.load() == LinkStage::kIdentified && !refreshPending_.load()) {
      identified = true;
      break;
    }
    const bool open = portOpen_.load();
    // Unlike in Identify, a final error ends the wait even if the port had been open before.
    if (!open && OpenErrorIsFinal(limits, link_.lastOpenError())) break;
    if (open && !wasOpen) continue;  // just opened: probe at once
    if (!SleepUntilNextTick(limits, deadline)) break;
  }
  // Tests the flag rather than the stop, so a stop arriving just after the identification does not
  // discard it.
  if (!identified) {
    result.result = Stopped(limits) ? Verification::kStopped : Verification::kNotIdentified;
    return result;
  }
  return CheckIdentity(plan);
}

// Leaves out hardware bytes that share a place in the reply with the software version, since an
// update may change them. With hardwareAt 0 and softwareAt 2, bytes 0 and 1 are compared and 2 and
// 3 skipped; with softwareAt 4 all four are compared.
bool SameHardware(const IdentificationRule& rule, const DeviceIdentity& a, const DeviceIdentity& b) {
  for (int i = 0; i < 4; ++i) {
    const int at = rule.hardwareAt + i;
    if (at >= rule.softwareAt && at < rule.softwareAt + 4) continue;
    const auto index = static_cast<std::size_t>(i);
    if (a.hardwareVersion[index] != b.hardwareVersion[index]) return false;
  }
  return true;
}

namespace {

// Tests in falling order of certainty. Say the device had version A and the image is listed as B:
// B afterwards is verified, A is the old firmware, and some C is not verified if the catalogue
// names its file, or undecided if it does not.
Verification Judge(const UpdatePlan& plan, const DeviceIdentity& after, VerifyResult& result) {
  const DeviceIdentity& before = plan.device;
  if (!SameHardware(plan.profile->identification, before, after)) {
    result.otherDevice = true;
    return Verification::kNotVerified;
  }
  // Named as the display names it: by its FileName at the cascade's first
  // level.
  if (!plan.fileName.empty() && after.firmwareFile == plan.fileName) return Verification::kVerified;
  // Without the version the catalogue lists the image with for the model,
  // nothing else can be told: the upload's own result stands.
  if (!plan.listed) return Verification::kAgainstNothing;
  // That version (an image the cascade names only by model, or one listed
  // for two models with the same bytes).
  if (after.softwareVersion == plan.listed->software) return Verification::kVerified;
  // Has to come after the test against the listed version: when the same firmware is written again
  // both are equal, and that counts as verified.
  if (after.softwareVersion == before.softwareVersion) {
    result.oldFirmware = true;
    return Verification::kNotVerified;
  }
  // Another firmware the catalogue names; a version it does not know says
  // nothing either way.
  return after.firmwareFile.empty() ? Verification::kAgainstNothing : Verification::kNotVerified;
}

}  // namespace

// Judges identity_ as it stands and asks the device nothing, so the identity must have been read
// after the upload.
VerifyResult Session::CheckIdentity(const UpdatePlan& plan) const {
  VerifyResult result;
  result.after = identity_;
  result.result = Judge(plan, identity_, result);
  return result;
}

// Runs the whole update on the calling thread. The returns before BeginUpload need no resume; both
// ways on from there go through ResumeAfterUpload.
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
  outcome.run = RunUpdate(plan, observer, limits.stop);
  if (outcome.run->check != DeviceCheck::kSame) {
    ResumeAfterUpload();
    // The recheck read just the bytes; the names are added here so the caller can show which
    // device was found.
    outcome.run->found = NameDevice(std::move(outcome.run->found));
    outcome.uploadTime = clock_.Now() - start;
    outcome.status = UpdateOutcome::Status::kDeviceNotAsShown;
    return outcome;
  }
  outcome.report = outcome.run->report;
  const bool completed = outcome.report->status == UploadStatus::kCompleted;
  // The device starts its new firmware before it is asked who it is.
  if (completed) clock_.Sleep(std::chrono::milliseconds(kUploadCompletePauseMs));
  // Called after the pause, so ticks are held off while the new firmware starts.
  ResumeAfterUpload();
  // Includes the recheck and, for a completed upload, the pause.
  outcome.uploadTime = clock_.Now() - start;
  if (!completed) {
    outcome.status = UpdateOutcome::Status::kUploadEnded;
    return outcome;
  }
  outcome.status = UpdateOutcome::Status::kWritten;
  if (plan.policy.verify) {
    // Gives the device at least kComeBackMs to return, even if the caller's own limit is shorter;
    // a longer one is kept.
    WaitLimits comeBack = limits;
    comeBack.within = std::max<std::chrono::milliseconds>(limits.within,
                                                         std::chrono::milliseconds(kComeBackMs));
    outcome.verification = Verify(plan, comeBack);
  }
  return outcome;
}

// ---- Catalogue lists -------------------------------------------------------------------

QueryResult<std::vector<std::u16string>> Session::Models(DeviceKind kind) const {
  const DeviceProfile* profile = ProfileOf(kind);
  // An empty list counts as a successful query, so an unknown kind is not mistaken for an
  // unreadable catalogue.
  if (profile == nullptr) return std::vector<std::u16string>{};
  return db_.FillModelList(profile->catalogueDeviceType);
}

QueryResult<std::vector<std::u16string>> Session::FirmwareFiles(const std::u16string& model) const {
  return db_.FillFirmwareList(model);
}

int Session::PreselectIndex(const std::vector<std::u16string>& firmwareFiles) const {
  // The qualifier is needed: inside the member, the plain name would find the member itself, which
  // takes one argument.
  return veltaro::PreselectIndex(firmwareFiles, identity_.firmwareFile);
}

}  // namespace veltaro
