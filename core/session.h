// One adapter and the device behind it, without any window: the serial
// link, the product catalogue, link supervision one tick at a time, the
// identification of the device, and firmware updates with the rules a host
// asks for. Every operation returns what happened; nothing is shown from
// here. Three kinds of host drive it:
//  - a window: a 300 ms timer calls Tick() on the window's thread and the
//    window shows what the report says after Tick() has returned; an upload
//    runs on a worker the window starts (BeginUpload on the window's thread,
//    RunUpdate on the worker, ResumeAfterUpload when the window is done);
//  - the command-line tool: Identify() and Update() block with a time budget
//    and a stop flag, one Session and one thread per adapter;
//  - a browser page: everything on the page's thread.
// The session starts no thread of its own: whoever runs a job supplies it.
//
// One thread uses a Session at a time, with one exception: while RunUpdate
// runs on a worker, the host's thread may call the const accessors and
// Tick(), which then leaves the link alone (see BeginUpload).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/product_catalog.h"
#include "core/session_clock.h"
#include "core/supervision_timing.h"
#include "link/serial_link.h"
#include "update/device_profile.h"
#include "update/packet_plan.h"
#include "update/upload.h"

namespace veltaro {

// How far the link to that device has come (`linkStage`); uploads need kIdentified.
enum class LinkStage { kClosed = 0, kOpen = 1, kIdentified = 2 };

// What the last identification found: the version bytes the device gave and
// the names the catalogue holds for them.
struct DeviceIdentity {
  DeviceKind kind = DeviceKind::kNone;
  std::u16string deviceModel;    // from the hardware version bytes
  std::u16string firmwareModel;  // from the software version bytes
  std::u16string firmwareName;   // "Unknown Version" unless the catalogue names it
  std::u16string firmwareFile;   // the FileName the device runs; empty when unknown
  VersionBytes hardwareVersion{};
  VersionBytes softwareVersion{};

  // The model to show: deviceModel, or firmwareModel when that is empty.
  const std::u16string& shownModel() const {
    return deviceModel.empty() ? firmwareModel : deviceModel;
  }
};

// An adapter port that refused to open, and the OS error (errno on Linux,
// GetLastError on Windows).
struct PortRefusal {
  std::u16string portName;
  int osError = 0;
  bool operator==(const PortRefusal&) const = default;
};

// What a tick that listed the ports found of the adapter: enough for a
// host to say why an adapter that is plugged in cannot be used.
struct AdapterFindings {
  // An adapter port is listed.
  bool portListed = false;
  // Adapter ports that refused to open on this tick, on every tick they
  // refuse (TickReport::refusedPorts has each once per plug-in); empty when
  // one opened.
  std::vector<PortRefusal> refusing;
  // Adapters plugged in that have no port, since no driver is bound to
  // them; looked for only when no adapter port is listed.
  std::vector<UsbId> withoutPort;
  bool operator==(const AdapterFindings&) const = default;
};

// How the probe of one tick went.
enum class ProbeOutcome {
  kNotSent,      // no probe this tick (no kind chosen, port closed, or the port just opened)
  kSendFailure,  // purge, write or echo failed: the port was closed
  kNoReply,      // the echo came back, the reply did not
  kWrongReply,   // the echo came back, the reply was not the kind's
  kGoodReply,
};

// What one tick did.
struct TickReport {
  // False when an upload holds the link: the tick did nothing at all.
  bool ran = true;
  // Set by the adapter presence check (no kind chosen): whether an adapter
  // port is listed. Unset on every other tick.
  std::optional<bool> adapterPresent;
  // The port opened or closed, or the device was identified (again): the
  // status display is due for a refresh.
  bool refreshStatusDisplay = false;
  ProbeOutcome probe = ProbeOutcome::kNotSent;
  // The device was identified on this tick.
  bool identified = false;
  // The catalogue could not be read during that identification: the device
  // is identified with the names of a failed lookup (shown as unknown).
  bool catalogueFailed = false;
  // Adapter ports that refused to open on this tick and had not refused
  // since they last appeared: each is told once per plug-in, not per tick.
  std::vector<PortRefusal> refusedPorts;
  // Set by every tick that listed the ports (the presence check, a try to
  // open the adapter's port); unset on the others.
  std::optional<AdapterFindings> adapter;
};

// Whether two identifications give the same hardware, leaving out the
// reply bytes the hardware version shares with the software version (the
// Program Box's bytes 2 and 3, which an upload changes).
bool SameHardware(const IdentificationRule& rule, const DeviceIdentity& a, const DeviceIdentity& b);

// ---- Identify (blocking, for the command-line tool) ----

struct WaitLimits {
  // How long to keep ticking.
  std::chrono::milliseconds within{};
  // The time from one tick to the next: the host's poll period. Without
  // one nothing is waited for: the ticks that need no wait (opening the
  // port, then the probe) are all there is.
  std::chrono::milliseconds period{};
  // Checked before every tick; true ends the wait.
  const std::atomic<bool>* stop = nullptr;
  // When set and true for the OS error of a failed open, waiting is useless
  // (no such port, no permission, not a serial device): give up at once.
  bool (*openErrorIsFinal)(int osError) = nullptr;
};

enum class IdentifyFailure {
  kNone,
  kPortNotOpened,  // the adapter's port never opened; osError says why (0: none found)
  kNoEcho,         // the port opened but nothing came back on the line
  kNoAnswer,       // the echo came back, the device did not answer or identify
  kStopped,        // the stop flag was raised first
};

struct IdentifyResult {
  IdentifyFailure failure = IdentifyFailure::kNone;
  int osError = 0;               // kPortNotOpened: the OS error of the last open
  // kPortNotOpened: adapters the last tick found plugged in without a port
  // (no driver bound to them).
  std::vector<UsbId> withoutPort;
  DeviceIdentity identity;       // valid when failure is kNone
  bool catalogueFailed = false;  // the names are those of a failed lookup
  explicit operator bool() const { return failure == IdentifyFailure::kNone; }
};

// ---- Updates ----

// The rules a host applies on top of the upload itself. The window uses
// none of them: it lists only the catalogue's images and never refuses on
// version. The command-line tool uses all three unless --force.
struct UpdatePolicy {
  // Refuse an image the catalogue does not list for the identified model.
  bool requireListedForModel = false;
  // Leave a device alone that already runs the image's software version.
  bool skipIfCurrent = false;
  // Identify the device again after the upload and judge what it runs as
  // the display names it (Session::CheckIdentity).
  bool verify = false;
};

struct PreparedImage;

// An update of the device of the session's kind.
struct UpdateRequest {
  // The image's catalogue FileName: its row in the catalogue, and its file
  // exeDir/Firmware/<fileName>.eup or .xup unless imagePath is given.
  // Neither set: nothing chosen (the window's firmware selector without a
  // selection).
  std::optional<std::u16string> fileName{};
  // An image file anywhere (the command-line tool's --file).
  std::optional<std::filesystem::path> imagePath{};
  UpdatePolicy policy{};
  // The image as PrepareImage found it already, for a host that checks it
  // once before any device is touched (the command-line tool, for every
  // adapter at once): it is not read again. Unset: read when prepared.
  std::shared_ptr<const PreparedImage> image{};
};

enum class UpdateRefusal {
  kNone,
  // The upload's own checks, in the order the window makes them; `text` is
  // the message box's text (empty for kNotConnected without a device kind:
  // the window says nothing then).
  kNotConnected,   // no device kind, or the device not identified
  kNothingChosen,  // no image chosen
  kOtherKindImage, // an image file (imagePath) without the device kind's extension
  kFileMissing,    // nothing at the image's path, or a FileName that is no plain file name
  kReadError,      // not a regular file, held by a writer, or unreadable
  kFileEmpty,      // an ESC image without data
  kFormatError,    // malformed (see `fault`), or larger than the kind's file cap
  kChainError,     // a Program Box image whose records do not tile it (see `fault`)
  // The policy's checks.
  kCatalogueUnreadable,  // the image's catalogue rows could not be read, and the policy needs them
  kNotListedForModel,    // listed for other models only (see rows), or not at all
};

// An update ready to run: the image's packets and its catalogue row.
struct UpdatePlan {
  const DeviceProfile* profile = nullptr;  // the device kind's
  // The device as identified when the update was prepared (the one on
  // display): right before the upload it must give these version bytes
  // again, and a verification expects its hardware version to stay.
  DeviceIdentity device;
  // The image's name as the catalogue spells it (its FileName; the stem
  // of an image file): what the device should be named by afterwards.
  std::u16string fileName;
  std::filesystem::path imagePath;
  PacketPlan packets;
  // The catalogue's row that lists the image for the device's model (its
  // first enabled one), when there is one and it could be read.
  std::optional<FirmwareRow> listed;
  UpdatePolicy policy;
};

// The image of an update found, read whole and checked by the kind's
// parser, with its catalogue row: everything of an update that does not
// depend on the device.
struct PreparedImage {
  UpdateRefusal refusal = UpdateRefusal::kNone;
  std::u16string text;              // the window's box text for the refusal
  std::optional<ImageFault> fault;  // where and why, for kFormatError and kChainError
  std::filesystem::path path;       // where it was read
  PacketPlan packets;
  // Every catalogue row that names the request's FileName, of any model.
  std::vector<FirmwareRow> rows;
  // The rows could not be read (a damaged row or page): `rows` is empty
  // and says nothing. A refusal only when the policy needs the rows.
  bool rowsUnreadable = false;
};

// Finds, reads and checks the image `request` names for `profile`'s kind:
// the extension of an image path, the catalogue rows (their read failing
// is a refusal only when the policy needs them: a verification alone
// never stops an upload), the file, then its format. Reads the catalogue
// and the file, never the link.
PreparedImage PrepareImage(const DeviceProfile& profile, const ProductCatalog& catalogue,
                           const std::filesystem::path& exeDir, const UpdateRequest& request);

struct PreparedUpdate {
  UpdateRefusal refusal = UpdateRefusal::kNone;
  std::u16string text;              // the upload checks' message box text
  std::optional<ImageFault> fault;  // where and why, for kFormatError and kChainError
  bool alreadyCurrent = false;      // skipIfCurrent and the device runs the image already
  // Ready to run when refusal is kNone and not alreadyCurrent; `listed` is
  // filled in as far as the checks got.
  UpdatePlan plan;
  std::vector<FirmwareRow> rows;    // every row naming the image (another model's for kNotListedForModel)
  bool ready() const { return refusal == UpdateRefusal::kNone && !alreadyCurrent; }
};

// What the device that came back after an upload runs, judged as the
// window names it: by the catalogue's version cascade, for the model that
// was written.
enum class Verification {
  kVerified,        // named by the written FileName, or reporting the version the
                    // catalogue lists the image with for the model
  kNotVerified,     // another device, the firmware it ran before, or another
                    // firmware the catalogue names
  kAgainstNothing,  // the catalogue cannot say: no version for the image, and the
                    // device reports none it names; the upload's own result stands
  kNotIdentified,   // not identified again within the limits
  kStopped,         // the stop flag was raised before it was identified again
};

struct VerifyResult {
  Verification result = Verification::kNotIdentified;
  DeviceIdentity after;  // the identity read after the upload, when there is one
  // kNotVerified: the hardware the device reports changed (beyond the bytes
  // its software version shares with it): another device answered.
  bool otherDevice = false;
  // kNotVerified: the device still reports the software it had before.
  bool oldFirmware = false;
};

// Whether the device on the line is still the one on display, asked once
// more right before an upload, after the link was lent to it and before
// anything of the upload is sent.
enum class DeviceCheck {
  kSame,      // the same version bytes: the upload ran
  kChanged,   // other version bytes (another device, or other firmware): nothing was sent
  kNoAnswer,  // no good probe reply with a whole version reply after it, in
              // cmd::kRecheckAttempts tries: nothing was sent
};

// What RunUpdate did.
struct UpdateRun {
  DeviceCheck check = DeviceCheck::kSame;
  // The version bytes the device gave (kChanged), without names: the host
  // names them on its own thread (Session::NameDevice).
  DeviceIdentity found;
  std::optional<UploadReport> report;  // set when check is kSame
};

// What Update() did.
struct UpdateOutcome {
  enum class Status {
    kRefused,     // prepare refused it: see prepared
    kUpToDate,    // the device already runs it; left alone
    kDeviceNotAsShown,  // asked once more, the device was not the one identified: see run.check
    kUploadEnded, // the upload failed or was stopped: see report
    kWritten,     // every packet acknowledged; verification (by policy) says the rest
  };
  Status status = Status::kRefused;
  PreparedUpdate prepared;
  std::optional<UpdateRun> run;              // once the link was lent
  std::optional<UploadReport> report;        // once the upload ran
  // How long the link was lent to the upload, by the session's clock: the
  // transfer, and the pause after a completed one.
  std::chrono::nanoseconds uploadTime{0};
  std::optional<VerifyResult> verification;  // when written and the policy verifies
};

class Session {
 public:
  Session(PortBackend& ports, std::filesystem::path exeDir,
          SessionClock& clock = SteadySessionClock());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // exeDir / "ProductData.db" with the catalogue key (CatalogKey()).
  CatalogOpenResult OpenCatalogue();
  // Reads the catalogue and the Firmware folder from `folder` from now on
  // (a downloaded set made current): the catalogue there is opened, and
  // only when it opens is the folder taken; otherwise the catalogue and
  // folder in use stay open and in use. Refused (kOpenFailed, nothing
  // changes) while an upload holds the link: an upload never sees its
  // catalogue or images change under it. On the ticking thread, between
  // ticks.
  CatalogOpenResult UseDataFolder(const std::filesystem::path& folder);
  // Where the catalogue and the Firmware folder are read from.
  const std::filesystem::path& dataFolder() const { return exeDir_; }

  // ---- Link supervision ----
  // Switches the device kind: closes the link, stage closed, no
  // re-identification pending. False, and nothing changes, while an upload
  // holds the link (the host carries the switch out afterwards).
  bool SelectKind(DeviceKind kind);
  // One step of link supervision (the window's poll tick, PollLink).
  TickReport Tick();

  // ---- Blocking, for hosts without a timer ----
  // Selects `kind` and ticks until the device is identified.
  IdentifyResult Identify(DeviceKind kind, const WaitLimits& limits);

  // ---- Catalogue lists ----
  // The enabled models of a kind, in the catalogue's order.
  QueryResult<std::vector<std::u16string>> Models(DeviceKind kind) const;
  QueryResult<std::vector<std::u16string>> FirmwareFiles(const std::u16string& model) const;
  // Index of the entry equal to firmwareFile of the last identification;
  // -1 for none.
  int PreselectIndex(const std::vector<std::u16string>& firmwareFiles) const;

  // ---- Updates ----
  // The upload's checks before the link is touched, in the window's order:
  // kind and stage, a chosen image, the image (PrepareImage, unless the
  // request brings it prepared), then the policy's. Does not use the link;
  // it reads the identity and the catalogue, so it runs on the ticking
  // thread.
  PreparedUpdate PrepareUpdate(const UpdateRequest& request) const;
  // Lends the link to an upload: from now on Tick() and SelectKind() leave
  // it alone. Call on the ticking thread before a worker runs RunUpdate.
  void BeginUpload();
  // Runs the update over the link (blocking; the caller picks the thread).
  // Needs BeginUpload first. First the device is identified once more,
  // exactly as a tick does it (the probe, a good reply, the identify
  // command at once): unless it gives the version bytes of plan.device,
  // nothing is sent. Then the upload; `stop` (may be null) is read between
  // packets.
  UpdateRun RunUpdate(const UpdatePlan& plan, UploadObserver& observer,
                      const std::atomic<bool>* stop);
  // Hands the link back to supervision and asks for a new identification
  // (refreshPending). Call after every RunUpdate, once the host has shown
  // what it had to (the window: its box, or the completion text and pause).
  void ResumeAfterUpload();
  // After ResumeAfterUpload: ticks until the device has been identified
  // again, then judges it (CheckIdentity).
  VerifyResult Verify(const UpdatePlan& plan, const WaitLimits& limits);
  // Judges the identity the device gave last against the plan: kVerified,
  // kNotVerified or kAgainstNothing. For a host that waits for the
  // identification after an upload itself (a window's ticks).
  VerifyResult CheckIdentity(const UpdatePlan& plan) const;
  // The catalogue's names for the version bytes of `device` (the names of
  // a failed lookup when it cannot be read). Reads the catalogue: call it
  // on the ticking thread.
  DeviceIdentity NameDevice(DeviceIdentity device) const;

  // For a host without a window (the command-line tool): prepare, lend the
  // link, run, pause as the window does after a completed upload, resume,
  // and verify when the policy asks, in one call on the caller's thread.
  // The verification waits for the device up to kComeBackMs (a device may
  // take seconds to start its new firmware), however short `limits` is.
  UpdateOutcome Update(const UpdateRequest& request, UploadObserver& observer,
                       const WaitLimits& limits);

  // ---- State ----
  DeviceKind deviceKind() const {
    const DeviceProfile* profile = profile_.load();
    return profile ? profile->kind : DeviceKind::kNone;
  }
  // The chosen kind's profile; null while no kind is chosen.
  const DeviceProfile* profile() const { return profile_.load(); }
  bool portOpen() const { return portOpen_.load(); }
  LinkStage linkStage() const { return linkStage_.load(); }
  bool refreshPending() const { return refreshPending_.load(); }
  bool uploading() const { return uploading_.load(); }
  // The last identification's result; kept across a dropped link or a kind
  // switch, and shown only at stage kIdentified.
  const DeviceIdentity& identity() const { return identity_; }
  // The line's watcher (the command-line tool's trace) and its health counts.
  SerialLink& link() { return link_; }

 private:
  ProbeOutcome Probe(const DeviceProfile& profile, TickReport& report);
  bool IdentifyDevice(const DeviceProfile& profile, TickReport& report);
  // One probe exchange of the profile's kind; closes nothing.
  ProbeOutcome ProbeExchange(const IdentificationRule& rule);
  // One identify exchange: the version bytes into `device`; false unless
  // they all came. Sent only right after a good probe reply.
  bool ReadVersion(const IdentificationRule& rule, DeviceIdentity& device);
  // Names the version bytes; false when the catalogue could not be read.
  bool LookUpNames(DeviceIdentity& device) const;
  DeviceCheck RecheckDevice(const UpdatePlan& plan, DeviceIdentity& found);
  void NoteRefusedPorts(TickReport& report);
  // What the ports just listed show of the adapter, into report.adapter.
  AdapterFindings& FindAdapter(TickReport& report);
  // Waits one poll period, or less when the deadline comes first; false
  // when there is no time left or no period to wait.
  bool SleepUntilNextTick(const WaitLimits& limits, std::chrono::nanoseconds deadline);

  SerialLink link_;
  std::array<std::uint8_t, 512> rxBuffer_{};
  ProductCatalog db_;
  std::filesystem::path exeDir_;
  SessionClock& clock_;
  std::atomic<const DeviceProfile*> profile_{nullptr};  // `deviceKind`
  std::atomic<bool> portOpen_{false};
  std::atomic<LinkStage> linkStage_{LinkStage::kClosed};
  std::atomic<bool> refreshPending_{false};
  // Why the device is to be identified again: after an upload the display
  // is refreshed in any case; after a missed probe reply only when another
  // device (or other firmware) answers, so an unchanged device keeps the
  // operator's selection.
  bool refreshAfterUpload_ = false;
  std::atomic<bool> uploading_{false};
  DeviceIdentity identity_;
  // Adapter ports told as refused; a port leaves when it is no longer listed.
  std::vector<std::u16string> reportedPorts_;
};

}  // namespace veltaro
