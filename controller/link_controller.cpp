/*
 * Keeps the link to the adapter and its device alive, shows its state in the view and runs uploads
 * on a worker thread. Each poll tick takes one step: it opens the port, or probes the device and,
 * after a good reply, identifies it through the catalogue. The stage moves from closed to open to
 * identified, and RefreshStatusDisplay draws whatever stage is set, so state is changed first and
 * shown afterwards. OnUpdateClicked takes the link away from polling by clearing `idle`; the
 * worker sets it again, and OnWorkerFinished then joins the thread and carries out a kept device
 * switch.
 */
#include "controller/link_controller.h"

#include <algorithm>

#include "link/device_commands.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"

namespace veltaro {
namespace {

constexpr char16_t kConnectEsc[] = u"Please Connect to Program Box + ESC";
constexpr char16_t kConnectBox[] = u"Please Connect to Program Box";
constexpr char16_t kSelectEscFirmware[] = u"Please Select ESC Firmware";
constexpr char16_t kSelectBoxFirmware[] = u"Please Select Program Box Firmware";
constexpr char16_t kNoneSelected[] = u"None Selected";
constexpr char16_t kDisconnected[] = u"Disconnected";
constexpr char16_t kSelectEscModel[] = u"Select ESC Model";
constexpr char16_t kSelectEscFirmwareWindowText[] = u"Select ESC Firmware";

// Closed and open share the "connect" text, since in both no device has been identified yet.
const char16_t* StatusText(int stage, int kind) {
  const bool identified = stage == kStageIdentified;
  switch (kind) {
    case kKindEsc:
      return identified ? kSelectEscFirmware : kConnectEsc;
    case kKindBox:
      return identified ? kSelectBoxFirmware : kConnectBox;
    default:
      return kPleaseSelectDevice;
  }
}

}  // namespace

LinkController::LinkController(PortBackend& ports, DialogView& view)
    : link(ports), view_(view) {}

LinkController::~LinkController() { Shutdown(); }

// The join comes first because the worker may use the link until it ends. It is also needed before
// destruction: a std::thread that is still joinable then ends the program.
void LinkController::Shutdown() {
  if (worker_.joinable()) worker_.join();
  link.Close();
}

// ---- Start -------------------------------------------------------------------

CatalogOpenResult LinkController::OpenProductDatabase() {
  return db.OpenProductDatabase(exeDir, CatalogKey());
}

void LinkController::ShowStartDisplay() {
  ResetSelectionDisplay();
  view_.SetStatusText(kPleaseSelectDevice);
}

void LinkController::StartPolling() { view_.StartPollTimer(kPollPeriodMs); }

// ---- Link supervision --------------------------------------------------------

void LinkController::PollLink() {
  if (idle.load() == 0) return;  // the upload owns the link

  const int kind = deviceKind.load();
  if (kind == kKindNone) {
    // Adapter presence check: only the adapter lamp follows it.
    link.ports.clear();
    link.EnumeratePorts(link.ports);
    bool present = false;
    for (const PortInfo& port : link.ports) present = present || IsAdapter(port);
    view_.SetLampImage(kAdapterLight, present ? kBitmapLampGreen : kBitmapLampRed);
    return;
  }
  if (kind != kKindEsc && kind != kKindBox) return;

  // Opening and probing fall on different ticks: the tick that opens the port only shows it as
  // open, and the next one sends the first probe.
  if (portOpen.load() == 0) {
    const bool opened = link.OpenAdapterPort();
    ReportRefusedPorts();
    if (!opened) return;  // tried again on the next tick
    linkStage = kStageOpen;
    portOpen = 1;
    RefreshStatusDisplay();
  } else if (portOpen.load() == 1) {
    Probe();
  }
}

void LinkController::ReportRefusedPorts() {
  // A port that has gone from the list is told about again when it next
  // refuses: that is another plug-in.
  std::erase_if(reportedPorts_, [this](const std::u16string& name) {
    for (const PortInfo& port : link.ports) {
      if (IsAdapter(port) && port.name == name) return false;
    }
    return true;
  });
  // Each refused port is told about once while it stays listed. A port that fails on ten ticks in
  // a row gives one notice, not ten.
  for (const PortOpenFailure& failure : link.openFailures()) {
    if (std::find(reportedPorts_.begin(), reportedPorts_.end(), failure.portName) !=
        reportedPorts_.end()) {
      continue;
    }
    reportedPorts_.push_back(failure.portName);
    view_.PortOpenRefused(failure.portName, failure.osError);
  }
}

void LinkController::Probe() {
  const bool esc = deviceKind.load() == kKindEsc;
  const std::uint8_t probe = esc ? cmd::kEscProbe : cmd::kBoxProbe;
  const int replyLength = esc ? cmd::kEscProbeReplyLength : cmd::kBoxProbeReplyLength;
  // Labels the bytes of the exchange that follows, so it must be set before it.
  link.step = {LineStepKind::kProbe, 0};
  const ExchangeResult result =
      link.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, rxBuffer,
                    static_cast<std::uint8_t>(replyLength), cmd::kProbeReplyTimeoutMs);

  if (result == ExchangeResult::kSendFailure) {
    // Adapter gone or the line dead: start over from a closed port.
    link.Close();
    portOpen = 0;
    linkStage = kStageClosed;
    RefreshStatusDisplay();
    return;
  }
  // Silence changes nothing: the port stays open, an identified device stays on display, and the
  // next tick asks again.
  if (result == ExchangeResult::kMissingReply) return;

  // The ESC may answer with either of two bytes; the Program Box must send both of its bytes in
  // order.
  const bool good = esc ? (rxBuffer[0] == cmd::kEscProbeReply ||
                           rxBuffer[0] == cmd::kEscProbeReplyAlt)
                        : (rxBuffer[0] == cmd::kBoxProbeReply0 &&
                           rxBuffer[1] == cmd::kBoxProbeReply1);
  if (!good) return;
  // Without this test each good probe would identify the device again and refill the firmware
  // list, which would undo the operator's choice. A refreshPending other than 0 asks for exactly
  // that once.
  if (linkStage.load() == kStageIdentified && refreshPending.load() == 0) return;
  if (!IdentifyDevice()) return;  // the next good probe tries again
  // Cleared only after a successful identification, so a failed one leaves the request standing.
  refreshPending = 0;
  linkStage = kStageIdentified;
  RefreshStatusDisplay();
}

// Asks for the version bytes and looks them up in the catalogue. When the exchange fails it
// returns false and leaves the versions and names of the last identification as they were.
bool LinkController::IdentifyDevice() {
  const bool esc = deviceKind.load() == kKindEsc;
  const int length = esc ? cmd::kEscVersionLength : cmd::kBoxVersionLength;
  const std::uint8_t identify = cmd::kIdentify;
  link.step = {LineStepKind::kIdentify, 0};
  if (link.Exchange({&identify, 1}, cmd::kCommandEchoTimeoutMs, rxBuffer,
                    static_cast<std::uint8_t>(length),
                    cmd::kIdentifyReplyTimeoutMs) != ExchangeResult::kOk) {
    return false;
  }
  // ESC: software 0..3, hardware 4..7. Program Box: hardware 0..3,
  // software 2..5 (2 and 3 belong to both), 6 unused.
  const int hardwareAt = esc ? 4 : 0;
  // A Program Box reply of 01 02 03 04 05 06 07 gives hardware 01 02 03 04 and software 03 04 05
  // 06.
  const int softwareAt = esc ? 0 : 2;
  VersionBytes hardware, software;
  for (int i = 0; i < 4; ++i) {
    hardware[i] = rxBuffer[hardwareAt + i];
    software[i] = rxBuffer[softwareAt + i];
  }
  hardwareVersion = hardware;
  softwareVersion = software;
  // Both queries run before either result is tested, so a failure of one discards the answers of
  // both.
  QueryResult<std::u16string> model = db.LookupDeviceModel(hardware);
  QueryResult<FirmwareMatch> match = db.LookupFirmware(software);
  if (!model || !match) {
    // The catalogue could not be read: nothing is taken from it, so the
    // device shows as unknown rather than by a half-read answer.
    ReportCatalogueFailure();
    model = std::u16string();
    match = FirmwareMatch();
  }
  deviceModel = std::move(*model);
  firmwareName = std::move(match->firmwareName);
  firmwareFile = std::move(match->firmwareFile);
  firmwareModel = std::move(match->firmwareModel);
  // True even when the catalogue failed, because the device did answer. Probe then marks it
  // identified, so the error box does not come back on each tick.
  return true;
}

void LinkController::SwitchDeviceKind(int kind) {
  if (idle.load() == 0) {
    // A later choice overwrites an earlier one, so only the last is carried out.
    pendingKind_ = kind;  // carried out by OnWorkerFinished
    return;
  }
  // Polling stays off until the state, the port and the model list all belong to the new kind.
  view_.StopPollTimer();
  deviceKind = kind;
  portOpen = 0;
  linkStage = kStageClosed;
  refreshPending = 0;
  link.Close();
  FillModelList(kind);
  // The stage is closed by now, so this shows red lamps and the "connect" text of the new kind.
  RefreshStatusDisplay();
  view_.StartPollTimer(kPollPeriodMs);
}

// ---- Status display ----------------------------------------------------------

void LinkController::RefreshStatusDisplay() {
  const int stage = linkStage.load();
  const int kind = deviceKind.load();
  switch (stage) {
    case kStageClosed:
    case kStageOpen:
      view_.SetLampImage(kAdapterLight, stage == kStageOpen ? kBitmapLampGreen : kBitmapLampRed);
      view_.SetLampImage(kDeviceLight, kBitmapLampRed);
      // An open port without a device looks like a closed one except for the adapter lamp.
      ResetSelectionDisplay();
      break;
    case kStageIdentified:
      // The model found from the hardware version comes first; the one that belongs to the
      // firmware stands in when that is empty.
      ShowStageModel(!deviceModel.empty() ? deviceModel : firmwareModel);
      view_.SetLampImage(kAdapterLight, kBitmapLampGreen);
      view_.SetLampImage(kDeviceLight, kBitmapLampGreen);
      // Must follow ShowStageModel, which resets the display when no model is known and would put
      // "Disconnected" over the firmware name.
      view_.SetLabelText(kFirmwareLabel, firmwareName);
      break;
    default:
      // An unknown stage leaves the display as it is, status text included.
      return;
  }
  view_.SetStatusText(StatusText(stage, kind));
}

void LinkController::ShowStageModel(const std::u16string& model) {
  if (model.empty()) {
    ResetSelectionDisplay();
    return;
  }
  const int count = view_.ComboCount(kModelCombo);
  for (int i = 0; i < count; ++i) {
    if (view_.ComboEntry(kModelCombo, i) == model) {
      view_.SelectComboEntry(kModelCombo, i);
      break;
    }
  }
  // Read back from the selector, so the label and the firmware list follow the same entry.
  const std::u16string shown = ShowSelectedModel();
  if (!shown.empty()) FillFirmwareList(shown);
}

// The model entries stay and only their selection goes, while the firmware list is emptied because
// it belongs to one model.
void LinkController::ResetSelectionDisplay() {
  view_.SetLabelText(kModelLabel, kNoneSelected);
  view_.SelectComboEntry(kModelCombo, kNoSelection);
  view_.SetWindowText(kModelCombo, kSelectEscModel);
  view_.SetLabelText(kFirmwareLabel, kDisconnected);
  view_.ClearCombo(kFirmwareCombo);
  view_.SetWindowText(kFirmwareCombo, kSelectEscFirmwareWindowText);
}

// An empty result means nothing is selected; the label is then left alone, and callers skip
// filling the firmware list.
std::u16string LinkController::ShowSelectedModel() {
  const int selected = view_.ComboSelection(kModelCombo);
  if (selected == kNoSelection) return {};
  std::u16string model = view_.ComboEntry(kModelCombo, selected);
  view_.SetLabelText(kModelLabel, model);
  return model;
}

void LinkController::FillModelList(int kind) {
  view_.ClearCombo(kModelCombo);
  const QueryResult<std::vector<std::u16string>> models = db.FillModelList(kind);
  if (!models) return ReportCatalogueFailure();  // the selector stays empty, never short
  for (const std::u16string& model : *models) view_.AppendComboEntry(kModelCombo, model);
}

// Clears the old entries before the query, so a failed one cannot leave another model's files on
// offer.
void LinkController::FillFirmwareList(const std::u16string& model) {
  view_.ClearCombo(kFirmwareCombo);
  const QueryResult<std::vector<std::u16string>> files = db.FillFirmwareList(model);
  if (!files) return ReportCatalogueFailure();
  for (const std::u16string& file : *files) view_.AppendComboEntry(kFirmwareCombo, file);
  // Looks for the file of the firmware the device runs now; when there is none in the list, no
  // entry is selected here.
  const int preselect = PreselectIndex(*files, firmwareFile);
  if (preselect != kNoSelection) view_.SelectComboEntry(kFirmwareCombo, preselect);
}

void LinkController::ReportCatalogueFailure() {
  // The window has one text for a catalogue it cannot read, the one shown
  // when the file fails at start. The program goes on: polling, uploads of
  // an image already chosen and the next identification still work.
  view_.ShowMessage(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
}

// ---- Operator commands -------------------------------------------------------

void LinkController::OnSelectClicked() {
  const std::u16string model = ShowSelectedModel();
  if (!model.empty()) FillFirmwareList(model);
}

void LinkController::OnUpdateClicked() {
  if (idle.load() == 0) return;  // an upload runs already
  idle = 0;
  // Needed before the assignment below: assigning to a std::thread that is still joinable ends the
  // program.
  if (worker_.joinable()) worker_.join();  // the last worker has ended: idle was 1
  const int selected = view_.ComboSelection(kFirmwareCombo);
  // The choice is taken here on the window's thread, so the worker need not read the selector. The
  // reset keeps the choice of an earlier upload from being used when nothing is selected now.
  selectedFirmware_.reset();
  if (selected != kNoSelection) selectedFirmware_ = view_.ComboEntry(kFirmwareCombo, selected);
  worker_ = std::thread(&LinkController::UpdateThreadProc, this);
}

void LinkController::UpdateThreadProc() {
  // Kind and stage are read once for the whole upload. The kind cannot change meanwhile, because
  // SwitchDeviceKind puts a switch off while `idle` is 0.
  UploadContext context{link,           rxBuffer, deviceKind.load(), linkStage.load(),
                        refreshPending, title,    exeDir,            selectedFirmware_,
                        uploadImagePath};
  switch (context.deviceKind) {
    case kKindEsc:
      lastOutcome_ = UploadEscFirmware(context, *this);
      break;
    case kKindBox:
      lastOutcome_ = UploadBoxFirmware(context, *this);
      break;
    default:
      // Neither kind is chosen, so the upload is refused without any use of the link.
      lastOutcome_ = {UploadResult::kRefused, {}};
      break;
  }
  // The order matters. The outcome is stored before `idle` is set, and `idle` is set before the
  // notice, because OnWorkerFinished returns at once while it is 0 and would leave the join and
  // the kept switch undone.
  idle = 1;
  view_.WorkerFinished();
}

void LinkController::OnWorkerFinished() {
  if (idle.load() == 0) return;  // a newer upload runs; its own notice follows
  if (worker_.joinable()) worker_.join();
  // Takes the kept kind and clears it in one step, so it is carried out once. `idle` is 1 here, so
  // SwitchDeviceKind acts on it instead of keeping it again.
  if (const int kind = pendingKind_.exchange(kKindNone); kind != kKindNone) {
    SwitchDeviceKind(kind);
  }
}

UploadOutcome LinkController::WaitForUpload() {
  // After the join `idle` is 1 and the outcome is written, so OnWorkerFinished does its work and
  // lastOutcome_ can be read without a lock.
  if (worker_.joinable()) worker_.join();
  OnWorkerFinished();
  return lastOutcome_;
}

}  // namespace veltaro
