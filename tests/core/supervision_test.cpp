// Link supervision one tick at a time against the simulated adapter on the
// virtual clock: the state machine row by row with what each tick reports,
// the probe and identification of both device kinds, the presence check,
// refused ports, a catalogue that fails during identification, and the link
// lent to an upload.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/core/session_fixture.h"

namespace veltaro {
namespace {

using sim::Bytes;

class Supervision : public test::SessionTest {
 public:
  void SetUp() override {
    SessionTest::SetUp();
    adapter.Attach(sim::MakeSampleEsc());
  }

  struct State {
    bool portOpen;
    LinkStage linkStage;
    bool refreshPending;
    bool linkOpen;
    bool operator==(const State&) const = default;
  };
  State state() { return {session.portOpen(), session.linkStage(), session.refreshPending(),
                          session.link().IsOpen()}; }
  friend std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{portOpen " << s.portOpen << ", stage " << static_cast<int>(s.linkStage)
               << ", pending " << s.refreshPending << ", open " << s.linkOpen << "}";
  }

  // Ticks `ticks` times; true when any tick asked for a display refresh.
  bool Ticks(int ticks) {
    bool refresh = false;
    for (int i = 0; i < ticks; ++i) refresh = session.Tick().refreshStatusDisplay || refresh;
    return refresh;
  }
};

// ---- The transitions, row by row ----------------------------------------------------

struct Transition {
  const char* name;
  std::function<void(Supervision&)> reach;  // brings the link into the start state
  std::function<bool(Supervision&)> event;  // true when the display is due
  bool portOpen;
  LinkStage linkStage;
  bool refreshPending;
  bool refreshed;
  DeviceKind kind = DeviceKind::kEsc;
};

void PrintTo(const Transition& t, std::ostream* out) { *out << t.name; }

class TransitionTest : public Supervision, public ::testing::WithParamInterface<Transition> {};

TEST_P(TransitionTest, Row) {
  const Transition& t = GetParam();
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  t.reach(*this);
  const bool refreshed = t.event(*this);
  EXPECT_EQ(state(), (State{t.portOpen, t.linkStage, t.refreshPending, t.portOpen}));
  EXPECT_EQ(refreshed, t.refreshed);
  EXPECT_EQ(session.deviceKind(), t.kind);
}

void Closed(Supervision&) {}
void Open(Supervision& s) { s.Ticks(1); }
void Identified(Supervision& s) { s.Ticks(2); }
void IdentifiedPending(Supervision& s) {
  Identified(s);
  s.session.ResumeAfterUpload();  // as an upload leaves it
}

// Identified, then one probe without a reply: the ESC was off the Box.
void IdentifiedThenMissed(Supervision& s) {
  Identified(s);
  s.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(cmd::kEscProbe, 1));
  s.Ticks(1);
}

bool Tick(Supervision& s) { return s.Ticks(1); }
// Another ESC behind the Box: a Tempest 120A.
bool SwappedTick(Supervision& s) {
  s.adapter.Attach(std::make_unique<sim::EscModel>(sim::VersionBytes{0x56, 0x45, 0x01, 0x78},
                                                   sim::VersionBytes{0x45, 0x78, 0x01, 0x00}));
  return Tick(s);
}
bool UnplugTick(Supervision& s) {
  s.adapter.Unplug();
  return Tick(s);
}
bool SilentTick(Supervision& s) {
  s.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(cmd::kEscProbe));
  return Tick(s);
}
bool WrongAnswerTick(Supervision& s) {
  s.adapter.device()->faults.replies.push_back(sim::ReplaceAnswer(cmd::kEscProbe, {0x00}));
  return Tick(s);
}
bool NoIdentifyTick(Supervision& s) {
  s.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(cmd::kIdentify));
  return Tick(s);
}
// A kind switch always refreshes the display: the host does it.
std::function<bool(Supervision&)> Select(DeviceKind kind) {
  return [kind](Supervision& s) { return s.session.SelectKind(kind); };
}

constexpr auto kClosed = LinkStage::kClosed;
constexpr auto kOpen = LinkStage::kOpen;
constexpr auto kIdentified = LinkStage::kIdentified;

const Transition kTransitions[] = {
    {"closed, port opens", Closed, Tick, true, kOpen, false, true},
    {"closed, adapter absent", Closed, UnplugTick, false, kClosed, false, false},
    {"closed with pending, port opens", [](Supervision& s) { s.session.ResumeAfterUpload(); },
     Tick, true, kOpen, true, true},
    {"open, send failure", Open, UnplugTick, false, kClosed, false, true},
    {"identified, send failure", Identified, UnplugTick, false, kClosed, false, true},
    {"pending, send failure keeps pending", IdentifiedPending, UnplugTick, false, kClosed, true,
     true},
    {"open, missing reply", Open, SilentTick, true, kOpen, false, false},
    {"open, wrong reply", Open, WrongAnswerTick, true, kOpen, false, false},
    // The display keeps the device, but whatever answers next is asked who it is.
    {"identified, missing reply", Identified, SilentTick, true, kIdentified, true, false},
    {"identified, wrong reply", Identified, WrongAnswerTick, true, kIdentified, true, false},
    {"after a missed reply, the same device", IdentifiedThenMissed, Tick, true, kIdentified,
     false, false},
    {"after a missed reply, another device", IdentifiedThenMissed, SwappedTick, true,
     kIdentified, false, true},
    {"pending, wrong reply", IdentifiedPending, WrongAnswerTick, true, kIdentified, true, false},
    {"open, identified", Open, Tick, true, kIdentified, false, true},
    {"pending, identified again", IdentifiedPending, Tick, true, kIdentified, false, true},
    {"open, identification fails", Open, NoIdentifyTick, true, kOpen, false, false},
    {"pending, identification fails", IdentifiedPending, NoIdentifyTick, true, kIdentified, true,
     false},
    {"identified, good reply", Identified, Tick, true, kIdentified, false, false},
    {"kind switch from open", Open, Select(DeviceKind::kBox), false, kClosed, false, true,
     DeviceKind::kBox},
    {"kind switch from pending", IdentifiedPending, Select(DeviceKind::kBox), false, kClosed,
     false, true, DeviceKind::kBox},
    {"same kind again from identified", Identified, Select(DeviceKind::kEsc), false, kClosed,
     false, true},
};

INSTANTIATE_TEST_SUITE_P(Session, TransitionTest, ::testing::ValuesIn(kTransitions),
                         test::RowName());

// ---- What a tick reports ----------------------------------------------------------------

TEST_F(Supervision, ProbeOutcomesAndIdentificationAreReportedByTheTickThatSawThem) {
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  TickReport tick = session.Tick();
  EXPECT_EQ(tick.probe, ProbeOutcome::kNotSent);  // the opening tick does not probe
  EXPECT_FALSE(tick.adapterPresent.has_value());

  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe, 1),
                                      sim::ReplaceAnswer(cmd::kEscProbe, {0x00}, 1)};
  EXPECT_EQ(session.Tick().probe, ProbeOutcome::kNoReply);
  EXPECT_EQ(session.Tick().probe, ProbeOutcome::kWrongReply);
  tick = session.Tick();
  EXPECT_EQ(tick.probe, ProbeOutcome::kGoodReply);
  EXPECT_TRUE(tick.identified);
  EXPECT_FALSE(tick.catalogueFailed);
  tick = session.Tick();
  EXPECT_EQ(tick.probe, ProbeOutcome::kGoodReply);
  EXPECT_FALSE(tick.identified);  // nothing pending: no second identification

  adapter.Unplug();
  tick = session.Tick();
  EXPECT_EQ(tick.probe, ProbeOutcome::kSendFailure);
  EXPECT_TRUE(tick.refreshStatusDisplay);
}

TEST_F(Supervision, EscAnsweringEitherProbeReplyIsIdentified) {
  for (const std::uint8_t answer : {cmd::kEscProbeReply, cmd::kEscProbeReplyAlt}) {
    adapter.deviceAs<sim::EscModel>()->probeAnswer = answer;
    ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
    Ticks(2);
    EXPECT_EQ(session.linkStage(), LinkStage::kIdentified) << int(answer);
  }
}

TEST_F(Supervision, ProgramBoxNeedsTheLetterA) {
  adapter.Attach(sim::MakeSampleBox());
  struct Case {
    Bytes answer;
    LinkStage stage;
  };
  for (const Case& c : {Case{{0xD6, 0x41}, LinkStage::kIdentified},
                        Case{{0xD6, 0x42}, LinkStage::kOpen}, Case{{0xD7, 0x41}, LinkStage::kOpen}}) {
    adapter.device()->faults.replies = {sim::ReplaceAnswer(cmd::kBoxProbe, c.answer)};
    ASSERT_TRUE(session.SelectKind(DeviceKind::kBox));
    Ticks(2);
    EXPECT_EQ(session.linkStage(), c.stage) << int(c.answer[0]) << " " << int(c.answer[1]);
  }
}

TEST_F(Supervision, VersionBytesGoToTheRightLookups) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<sim::Device>()> make;
    DeviceKind kind;
    VersionBytes hardware, software;
    std::u16string model, firmware, file;
  };
  const Case cases[] = {
      // ESC: software r0..r3, hardware r4..r7.
      {"ESC", [] { return sim::MakeSampleEsc(); }, DeviceKind::kEsc, sim::kSampleEscHardware,
       sim::kSampleEscSoftware, u"Tempest 60A", u"V1.0", u"Tempest60A_V1_0"},
      // Program Box: hardware r0..r3, software r2..r5; r6 is ignored.
      {"Program Box, byte 6 set",
       [] {
         return std::make_unique<sim::BoxModel>(
             std::array<std::uint8_t, 7>{0x50, 0x42, 0x02, 0x00, 0x01, 0x01, 0xEE});
       },
       DeviceKind::kBox, {0x50, 0x42, 0x02, 0x00}, {0x02, 0x00, 0x01, 0x01}, u"Program Box II",
       u"V1.1", u"ProgramBoxII_V1_1"},
      // Not in the catalogue: identified all the same, with a failed lookup's names.
      {"unknown ESC",
       [] {
         return std::make_unique<sim::EscModel>(sim::VersionBytes{1, 2, 3, 4},
                                                sim::VersionBytes{9, 9, 9, 9});
       },
       DeviceKind::kEsc, {1, 2, 3, 4}, {9, 9, 9, 9}, u"", u"Unknown Version", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter.Attach(c.make());
    ASSERT_TRUE(session.SelectKind(c.kind));
    Ticks(2);
    ASSERT_EQ(session.linkStage(), LinkStage::kIdentified);
    const DeviceIdentity& id = session.identity();
    EXPECT_EQ(id.kind, c.kind);
    EXPECT_EQ(id.hardwareVersion, c.hardware);
    EXPECT_EQ(id.softwareVersion, c.software);
    EXPECT_EQ(id.deviceModel, c.model);
    EXPECT_EQ(id.firmwareModel, c.model);
    EXPECT_EQ(id.firmwareName, c.firmware);
    EXPECT_EQ(id.firmwareFile, c.file);
  }
}

TEST_F(Supervision, SevenOfEightVersionBytesFailAndTheNextTickRetries) {
  adapter.device()->faults.replies = {sim::TruncateAnswer(cmd::kIdentify, 7, 1)};
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  Ticks(1);
  const TickReport failed = session.Tick();
  EXPECT_FALSE(failed.identified);
  EXPECT_FALSE(failed.refreshStatusDisplay);
  EXPECT_EQ(session.linkStage(), LinkStage::kOpen);
  EXPECT_TRUE(session.Tick().identified);
}

TEST_F(Supervision, EchoMissingClosesWithinItsTimeOutReplyMissingWaitsOnlyForTheReply) {
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  Ticks(2);
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)};
  auto start = adapter.Now();
  EXPECT_FALSE(session.Tick().refreshStatusDisplay);
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  EXPECT_EQ(adapter.Now() - start, std::chrono::milliseconds(cmd::kProbeReplyTimeoutMs));

  adapter.SetEchoFault({sim::EchoFault::Kind::kMissing});
  start = adapter.Now();
  EXPECT_TRUE(session.Tick().refreshStatusDisplay);
  // The missed reply asked for a new identification; the closed port keeps the request.
  EXPECT_EQ(state(), (State{false, LinkStage::kClosed, true, false}));
  EXPECT_EQ(adapter.Now() - start, std::chrono::milliseconds(cmd::kCommandEchoTimeoutMs));
}

TEST_F(Supervision, AReIdentificationReadsTheNewFirmware) {
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  Ticks(2);
  adapter.Attach(std::make_unique<sim::EscModel>(sim::kSampleEscHardware,
                                                 sim::VersionBytes{0x45, 0x3C, 0x01, 0x01}));
  Ticks(1);
  EXPECT_EQ(session.identity().firmwareName, u"V1.0");  // not asked again
  session.ResumeAfterUpload();
  const TickReport tick = session.Tick();
  EXPECT_TRUE(tick.identified);
  EXPECT_TRUE(tick.refreshStatusDisplay);
  EXPECT_EQ(session.identity().firmwareName, u"V1.1");
  EXPECT_FALSE(session.refreshPending());
}

TEST_F(Supervision, WithoutAKindOnlyThePresenceCheckRuns) {
  const auto lists = backend.listCalls;
  EXPECT_EQ(session.Tick().adapterPresent, std::optional<bool>(true));
  adapter.Unplug();
  EXPECT_EQ(session.Tick().adapterPresent, std::optional<bool>(false));
  adapter.Plug();
  const TickReport tick = session.Tick();
  EXPECT_EQ(tick.adapterPresent, std::optional<bool>(true));
  EXPECT_FALSE(tick.refreshStatusDisplay);
  EXPECT_EQ(backend.listCalls, lists + 3);
  EXPECT_EQ(backend.openCalls, 0);  // the presence check never opens the port
  EXPECT_TRUE(adapter.writes().empty());
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
}

TEST_F(Supervision, OtherUsbSerialPortsAreNoAdapter) {
  adapter.Unplug();
  backend.otherPorts = {{u"/dev/ttyUSB0", u"/sys/devices/usb1/1-1/ttyUSB0", u"FTDI",
                         UsbId{0x0403, 0x6001, u"X"}}};
  EXPECT_EQ(session.Tick().adapterPresent, std::optional<bool>(false));
}

// What the ticks that list the ports find of the adapter, for a host to
// say why it cannot be used: every such tick reports it, the ticks over an
// open port do not; an adapter without a driver is looked for only while
// no adapter port is listed.
TEST_F(Supervision, TicksThatListThePortsTellWhatTheyFoundOfTheAdapter) {
  const AdapterFindings listed{true, {}, {}};
  const AdapterFindings none{false, {}, {}};
  const AdapterFindings noDriver{false, {}, {*sim::SimulatedAdapter::PortRecord().usb}};
  EXPECT_EQ(session.Tick().adapter, listed);  // the presence check
  backend.driverMissing = true;
  EXPECT_EQ(session.Tick().adapter, noDriver);
  EXPECT_EQ(session.Tick().adapterPresent, std::optional<bool>(false));
  adapter.Unplug();
  EXPECT_EQ(session.Tick().adapter, none);

  adapter.Plug();
  adapter.Attach(sim::MakeSampleEsc());
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  EXPECT_EQ(session.Tick().adapter, noDriver);  // a try to open finds no port
  backend.driverMissing = false;
  backend.refuseOpen = EBUSY;
  const AdapterFindings busy{true, {{sim::SimulatedAdapter::PortName(), EBUSY}}, {}};
  EXPECT_EQ(session.Tick().adapter, busy);
  const TickReport again = session.Tick();
  EXPECT_EQ(again.adapter, busy);  // on every tick it refuses
  EXPECT_TRUE(again.refusedPorts.empty());  // told once
  backend.refuseOpen = 0;
  EXPECT_EQ(session.Tick().adapter, listed);  // opened
  EXPECT_EQ(session.Tick().adapter, std::nullopt);  // the probe lists nothing
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
}

// ---- Ports that refuse to open ---------------------------------------------------------

class RefusedPorts : public Supervision {
 public:
  void SetUp() override {
    Supervision::SetUp();
    backend.refuseOpen = EACCES;
    ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  }
  // Every refusal the ticks reported, in order.
  std::vector<PortRefusal> Refusals(int ticks) {
    std::vector<PortRefusal> all;
    for (int i = 0; i < ticks; ++i) {
      for (PortRefusal& refusal : session.Tick().refusedPorts) all.push_back(std::move(refusal));
    }
    return all;
  }
  const PortRefusal simRefused{sim::SimulatedAdapter::PortName(), EACCES};
};

TEST_F(RefusedPorts, ToldOncePerPlugInWhileEveryTickTriesAgain) {
  EXPECT_EQ(Refusals(6), std::vector<PortRefusal>{simRefused});
  EXPECT_GE(backend.openCalls, 6);
  // A kind switch is not another adapter.
  ASSERT_TRUE(session.SelectKind(DeviceKind::kBox));
  EXPECT_TRUE(Refusals(3).empty());
  // Unplugged and plugged in again: told again.
  adapter.Unplug();
  EXPECT_TRUE(Refusals(2).empty());
  adapter.Plug();
  EXPECT_EQ(Refusals(3), std::vector<PortRefusal>{simRefused});
}

TEST_F(RefusedPorts, EachAdapterOnceWithItsOwnError) {
  backend.otherPorts = {{u"/dev/ttyUSB3", u"/sys/devices/usb1/1-3/ttyUSB3",
                         u"Silicon Labs CP210x USB to UART Bridge",
                         UsbId{0x10C4, 0xEA60, u"OTHER"}}};
  EXPECT_EQ(Refusals(4), (std::vector<PortRefusal>{{u"/dev/ttyUSB3", ENOENT}, simRefused}));
}

TEST_F(RefusedPorts, NothingMoreOnceThePortOpens) {
  EXPECT_EQ(Refusals(1).size(), 1u);
  backend.refuseOpen = 0;
  EXPECT_TRUE(Refusals(3).empty());
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
}

// ---- A catalogue that fails during identification -------------------------------------

TEST(SessionCatalogue, AFailedLookupIsReportedOnceAndTheDeviceShowsAsUnknown) {
  testing::ScratchDir scratch;
  ASSERT_TRUE(testing::WriteWithShell(scratch.DatabasePath(), "failing-key",
                                      testing::CatalogWithAFailingRow()));
  testing::EnvGuard key(kCatalogKeyVariable, "failing-key");
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  test::SimClock clock{adapter};
  Session session{backend, scratch.ExeDir(), clock};
  ASSERT_EQ(session.OpenCatalogue(), CatalogOpenResult::kOk);
  // Every lookup scans past the failing row.
  adapter.Attach(sim::MakeSampleEsc());
  EXPECT_FALSE(session.Models(DeviceKind::kEsc).has_value());  // not a short list
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  session.Tick();
  const TickReport tick = session.Tick();
  EXPECT_TRUE(tick.identified);
  EXPECT_TRUE(tick.catalogueFailed);
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  EXPECT_EQ(session.identity().deviceModel, u"");
  EXPECT_EQ(session.identity().firmwareName, u"Unknown Version");
  EXPECT_EQ(session.identity().firmwareFile, u"");
  // Identified: the ticks that follow do not look it up again, so the host
  // has one failure to tell, whatever it does meanwhile.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(session.Tick().catalogueFailed);
}

// ---- The link lent to an upload --------------------------------------------------------

TEST_F(Supervision, WhileAnUploadHoldsTheLinkTicksAndSwitchesLeaveItAlone) {
  ASSERT_TRUE(session.SelectKind(DeviceKind::kEsc));
  Ticks(2);
  session.BeginUpload();
  EXPECT_TRUE(session.uploading());
  const auto writes = adapter.writes().size();
  adapter.Unplug();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(session.Tick().ran);
  EXPECT_EQ(adapter.writes().size(), writes);
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);  // no tick noticed the unplug
  EXPECT_FALSE(session.SelectKind(DeviceKind::kBox));
  EXPECT_EQ(session.deviceKind(), DeviceKind::kEsc);

  adapter.Plug();
  session.ResumeAfterUpload();
  EXPECT_FALSE(session.uploading());
  EXPECT_TRUE(session.refreshPending());
  EXPECT_TRUE(session.SelectKind(DeviceKind::kBox));
}

}  // namespace
}  // namespace veltaro
