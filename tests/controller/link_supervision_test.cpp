// Link supervision against the simulated adapter on the virtual clock: the
// state machine row by row, the probe and identification of both device
// kinds, and the one-user-at-a-time rule during an upload.
#include <functional>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "ui/resource_ids.h"
#include "tests/controller/controller_fixture.h"

namespace veltaro {
namespace {

using sim::Bytes;

// Fixture with a sample ESC on the line but no kind chosen, so each test picks its own radio and
// starts from a closed link. Its members are public because the free functions in the transition
// table reach into it through a plain reference.
class Supervision : public test::ControllerTest {
 public:
  void SetUp() override {
    // The base opens the shipped catalogue, which the model and firmware lookups of an
    // identification depend on.
    ControllerTest::SetUp();
    adapter.Attach(sim::MakeSampleEsc());
  }

  // The state the link supervision works on.
  struct State {
    int portOpen, linkStage, refreshPending;
    // The link object's own answer, held next to the controller's portOpen flag so that a row
    // fails if the two disagree.
    bool linkOpen;
    bool operator==(const State&) const = default;
  };
  // The values are read one after another, not as one snapshot. That is enough here because the
  // tests in this file tick on their own thread and start no upload worker.
  State state() const {
    return {controller.portOpen.load(), controller.linkStage.load(),
            controller.refreshPending.load(), controller.link.IsOpen()};
  }
  // Found by googletest through argument-dependent lookup, so a failed comparison prints named
  // fields instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{portOpen " << s.portOpen << ", stage " << s.linkStage << ", pending "
               << s.refreshPending << ", open " << s.linkOpen << "}";
  }

  // Ticks, counting status display refreshes (each ends with a status text).
  std::size_t Tick(int ticks = 1) {
    const std::size_t before = view.statusCount();
    for (int i = 0; i < ticks; ++i) controller.PollLink();
    // A difference, not a total, so texts shown before the call do not count. The result is 0 when
    // the ticks left the display alone.
    return view.statusCount() - before;
  }

};

// ---- The transitions, row by row ----------------------------------------------

struct Transition {
  const char* name;
  // Runs after the ESC radio was clicked, so it starts at stage 0 with the port closed and needs
  // only to add ticks or flags.
  std::function<void(Supervision&)> reach;  // bring the link into the start state
  std::function<void(Supervision&)> event;
  // portOpen also stands for the expected answer of link.IsOpen(); a row cannot describe the two
  // as different.
  int portOpen, linkStage, refreshPending;  // expected afterwards
  // Whether at least one status text appeared during the event; the number of texts is not
  // checked.
  bool refreshed;
  // Rows that end with the ESC kind leave this out; the ones that switch to the Program Box name
  // it.
  int kind = kKindEsc;
};

// Must stay in the namespace of Transition, where googletest looks for it. Without it a failing
// row would be printed as a dump of the object's bytes.
void PrintTo(const Transition& t, std::ostream* out) { *out << t.name; }

// Adds the row parameter to the same fixture, so the table rows and the plain TEST_F cases start
// from an identical setup.
class TransitionTest : public Supervision, public ::testing::WithParamInterface<Transition> {};

// Nothing to do: the radio click at the start of Row already leaves the link closed at stage 0.
void Closed(Supervision&) {}
void Open(Supervision&);
void Identified(Supervision&);
void IdentifiedPending(Supervision&);

TEST_P(TransitionTest, Row) {
  const Transition& t = GetParam();
  // Has to come before reach, because ticks without a chosen kind do not open the port.
  controller.OnEscRadio();
  t.reach(*this);
  // Counted after reach, so that refreshes from bringing the link into its start state are not
  // taken for the event's own.
  const std::size_t before = view.statusCount();
  t.event(*this);
  EXPECT_EQ(state(), (State{t.portOpen, t.linkStage, t.refreshPending, t.portOpen == 1}));
  EXPECT_EQ(view.statusCount() > before, t.refreshed);
  EXPECT_EQ(controller.deviceKind.load(), t.kind);
}

// The first tick after a radio click opens the port and stops at stage 1; identification needs a
// further tick.
void Open(Supervision& s) { s.controller.PollLink(); }
void Identified(Supervision& s) {
  s.controller.PollLink();
  s.controller.PollLink();
}
void IdentifiedPending(Supervision& s) {
  Identified(s);
  s.controller.refreshPending = 1;  // as an upload leaves it
}

// Has the signature the table expects, so rows can name it directly. Inside the TEST_F bodies the
// member Tick hides this one.
void Tick(Supervision& s) { s.controller.PollLink(); }
// The controller is not told. It finds out when its next tick fails to send, or fails to open the
// port.
void Unplug(Supervision& s) { s.adapter.Unplug(); }
// The device ignores the ESC probe, but the echo still arrives, so the tick sees a missing reply
// and not a dead line.
void Silence(Supervision& s) {
  s.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(cmd::kEscProbe));
}
// A reply does arrive, but its single zero byte is not accepted as a probe answer.
void WrongAnswer(Supervision& s) {
  s.adapter.device()->faults.replies.push_back(sim::ReplaceAnswer(cmd::kEscProbe, {0x00}));
}
// The probe still succeeds, so the tick gets as far as asking for the version bytes and fails
// there.
void NoIdentify(Supervision& s) {
  s.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(cmd::kIdentify));
}

// The numbers are portOpen, linkStage and refreshPending after the event, then whether the display
// was refreshed. "open, identified" starts at stage 1 and one good tick gives 1, 2, 0, true. A
// failed send closes the link, while a missing or wrong reply keeps the stage. A pending refresh
// survives all of these failures; a successful identification or a radio click clears it.
const Transition kTransitions[] = {
    {"closed, port opens", Closed, Tick, 1, 1, 0, true},
    {"closed, adapter absent", Closed, [](Supervision& s) { Unplug(s); Tick(s); }, 0, 0, 0, false},
    {"closed with pending, port opens", [](Supervision& s) { s.controller.refreshPending = 1; },
     Tick, 1, 1, 1, true},
    {"open, send failure", Open, [](Supervision& s) { Unplug(s); Tick(s); }, 0, 0, 0, true},
    {"identified, send failure", Identified, [](Supervision& s) { Unplug(s); Tick(s); }, 0, 0, 0,
     true},
    {"pending, send failure keeps pending", IdentifiedPending,
     [](Supervision& s) { Unplug(s); Tick(s); }, 0, 0, 1, true},
    {"open, missing reply", Open, [](Supervision& s) { Silence(s); Tick(s); }, 1, 1, 0, false},
    {"open, wrong reply", Open, [](Supervision& s) { WrongAnswer(s); Tick(s); }, 1, 1, 0, false},
    {"identified, missing reply", Identified, [](Supervision& s) { Silence(s); Tick(s); }, 1, 2,
     0, false},
    {"pending, wrong reply", IdentifiedPending, [](Supervision& s) { WrongAnswer(s); Tick(s); }, 1,
     2, 1, false},
    {"open, identified", Open, Tick, 1, 2, 0, true},
    {"pending, identified again", IdentifiedPending, Tick, 1, 2, 0, true},
    {"open, identification fails", Open, [](Supervision& s) { NoIdentify(s); Tick(s); }, 1, 1, 0,
     false},
    {"pending, identification fails", IdentifiedPending,
     [](Supervision& s) { NoIdentify(s); Tick(s); }, 1, 2, 1, false},
    {"identified, good reply", Identified, Tick, 1, 2, 0, false},
    {"radio from open", Open, [](Supervision& s) { s.controller.OnProgramBoxRadio(); }, 0, 0, 0,
     true, kKindBox},
    {"radio from pending", IdentifiedPending,
     [](Supervision& s) { s.controller.OnProgramBoxRadio(); }, 0, 0, 0, true, kKindBox},
    {"radio from identified, same kind", Identified,
     [](Supervision& s) { s.controller.OnEscRadio(); }, 0, 0, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Supervision, TransitionTest, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) {
                           // Test names may not hold spaces or punctuation, so "closed, port
                           // opens" becomes "closed__port_opens". Names must still be unique
                           // afterwards: two rows differing in punctuation alone would collide.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// ---- Probe, identification and the version bytes ------------------------------

TEST_F(Supervision, EscAnsweringEitherProbeReplyIsIdentified) {
  for (const std::uint8_t answer : {cmd::kEscProbeReply, cmd::kEscProbeReplyAlt}) {
    adapter.deviceAs<sim::EscModel>()->probeAnswer = answer;
    // The radio click drops the link back to stage 0, so the second answer is judged from the
    // start and not on the first one's success.
    controller.OnEscRadio();
    Tick(2);
    // Printed as an int because a uint8_t would be streamed as a character.
    EXPECT_EQ(controller.linkStage.load(), kStageIdentified) << int(answer);
  }
}

TEST_F(Supervision, ProgramBoxNeedsTheLetterA) {
  adapter.Attach(sim::MakeSampleBox());
  struct Case {
    Bytes answer;
    int stage;
  };
  // Both bytes count. D6 41 (0x41 is the letter A) reaches stage 2; D6 42 has the wrong letter and
  // D7 41 the wrong first byte, so both stay at stage 1 with the port open.
  for (const Case& c : {Case{{0xD6, 0x41}, 2}, Case{{0xD6, 0x42}, 1}, Case{{0xD7, 0x41}, 1}}) {
    // Assigning replaces the fault of the previous case; appending would leave the old answer in
    // the list.
    adapter.device()->faults.replies = {sim::ReplaceAnswer(cmd::kBoxProbe, c.answer)};
    controller.OnProgramBoxRadio();
    Tick(2);
    EXPECT_EQ(controller.linkStage.load(), c.stage) << int(c.answer[1]);
  }
}

TEST_F(Supervision, VersionBytesGoToTheRightLookups) {
  struct Case {
    const char* name;
    // A factory, since a unique_ptr cannot be moved out of the const table.
    std::function<std::unique_ptr<sim::Device>()> make;
    int kind;
    std::u16string model, firmware, file;
  };
  // The Program Box ranges overlap in r2 and r3. In the last case, 50 42 02 00 01 01 EE gives
  // hardware 50 42 02 00 and software 02 00 01 01, and EE must not disturb either lookup. EscModel
  // takes hardware before software, the reverse of their order in the reply.
  const Case cases[] = {
      // ESC: software r0..r3, hardware r4..r7.
      {"ESC", [] { return sim::MakeSampleEsc(); }, kKindEsc, u"Tempest 60A",
       u"V1.0", u"Tempest60A_V1_0"},
      {"ESC, other firmware",
       [] { return std::make_unique<sim::EscModel>(sim::kSampleEscHardware, sim::VersionBytes{0x45, 0x3C, 0x01, 0x02}); },
       kKindEsc, u"Tempest 60A", u"V1.2", u"Tempest60A_V1_2"},
      // Program Box: hardware r0..r3, software r2..r5; r6 is ignored.
      {"Program Box", [] { return sim::MakeSampleBox(); }, kKindBox, u"Program Box",
       u"V2.3", u"ProgramBox_V2_3"},
      {"Program Box, byte 6 set",
       [] { return std::make_unique<sim::BoxModel>(std::array<std::uint8_t, 7>{0x50, 0x42, 0x02, 0x00, 0x01, 0x01, 0xEE}); },
       kKindBox, u"Program Box II", u"V1.1", u"ProgramBoxII_V1_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter.Attach(c.make());
    c.kind == kKindEsc ? controller.OnEscRadio() : controller.OnProgramBoxRadio();
    Tick(2);
    ASSERT_EQ(controller.linkStage.load(), kStageIdentified);
    EXPECT_EQ(controller.deviceModel, c.model);
    EXPECT_EQ(controller.firmwareName, c.firmware);
    EXPECT_EQ(controller.firmwareFile, c.file);
    EXPECT_EQ(controller.firmwareModel, c.model);
  }
}

TEST_F(Supervision, SevenOfEightVersionBytesFailAndTheNextTickRetries) {
  // The fault is used up by one answer, which lets the later tick succeed without clearing it.
  adapter.device()->faults.replies = {sim::TruncateAnswer(cmd::kIdentify, 7, 1)};
  controller.OnEscRadio();
  EXPECT_EQ(Tick(2), 1u);  // opened; identification failed without a refresh
  EXPECT_EQ(controller.linkStage.load(), kStageOpen);
  EXPECT_EQ(controller.deviceModel, u"");
  EXPECT_EQ(Tick(), 1u);
  EXPECT_EQ(controller.linkStage.load(), kStageIdentified);
}

TEST_F(Supervision, EchoMissingClosesReplyMissingChangesNothing) {
  controller.OnEscRadio();
  Tick(2);
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)};
  auto start = adapter.Now();
  EXPECT_EQ(Tick(), 0u);
  EXPECT_EQ(controller.linkStage.load(), kStageIdentified);
  // Exact equality works because the virtual clock advances by the simulated waits alone.
  EXPECT_EQ(adapter.Now() - start, std::chrono::milliseconds(cmd::kProbeReplyTimeoutMs));

  adapter.SetEchoFault({sim::EchoFault::Kind::kMissing});
  start = adapter.Now();
  EXPECT_EQ(Tick(), 1u);
  EXPECT_EQ(state(), (State{0, 0, 0, false}));
  // Just the echo timeout passes: with no echo the tick gives up at once and does not go on to
  // wait for a reply.
  EXPECT_EQ(adapter.Now() - start, std::chrono::milliseconds(cmd::kCommandEchoTimeoutMs));
  EXPECT_EQ(view.status(), u"Please Connect to Program Box + ESC");
}

TEST_F(Supervision, DeviceThatNeverIdentifiesStaysAtStageOne) {
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kIdentify)};
  controller.OnEscRadio();
  // One tick opens the port and the other nine fail to identify; repeated failure neither closes
  // the link nor advances it.
  Tick(10);
  EXPECT_EQ(controller.linkStage.load(), kStageOpen);
  EXPECT_EQ(view.lamps[kDeviceLight], kBitmapLampRed);
}

TEST_F(Supervision, PendingRefreshIdentifiesTheNewFirmware) {
  controller.OnEscRadio();
  Tick(2);
  const auto writes = adapter.writes().size();
  Tick();  // identified, nothing pending: the probe only
  // One write is the probe. A second would mean that the version bytes were asked for again.
  EXPECT_EQ(adapter.writes().size(), writes + 1);

  // Swaps in a device with newer firmware while the link stays open, much as a finished upload
  // would leave it.
  adapter.Attach(std::make_unique<sim::EscModel>(sim::kSampleEscHardware,
                                                 sim::VersionBytes{0x45, 0x3C, 0x01, 0x01}));
  Tick();
  EXPECT_EQ(controller.firmwareName, u"V1.0");  // not asked again
  // This flag is what makes a tick at stage 2 go beyond the probe and read the versions again.
  controller.refreshPending = 1;
  EXPECT_EQ(Tick(), 1u);
  EXPECT_EQ(controller.firmwareName, u"V1.1");
  EXPECT_EQ(controller.refreshPending.load(), 0);
}

TEST_F(Supervision, DeviceMissingFromTheCatalogueIsStillIdentified) {
  adapter.Attach(std::make_unique<sim::EscModel>(sim::VersionBytes{1, 2, 3, 4},
                                                 sim::VersionBytes{9, 9, 9, 9}));
  controller.OnEscRadio();
  Tick(2);
  // Reaching this stage depends on receiving the version bytes, not on finding them in the
  // catalogue. An unknown firmware gets a placeholder name, while the model and file stay empty.
  EXPECT_EQ(controller.linkStage.load(), kStageIdentified);
  EXPECT_EQ(controller.deviceModel, u"");
  EXPECT_EQ(controller.firmwareName, u"Unknown Version");
  EXPECT_EQ(controller.firmwareFile, u"");
}

TEST_F(Supervision, RadioOfTheChosenKindStartsOver) {
  controller.OnEscRadio();
  Tick(2);
  const int stops = view.pollStops;
  controller.OnEscRadio();
  EXPECT_EQ(state(), (State{0, 0, 0, false}));
  // Polling is stopped and then started again, even though the kind did not change.
  EXPECT_EQ(view.pollStops, stops + 1);
  EXPECT_TRUE(view.pollRunning);
  EXPECT_EQ(view.pollPeriodMs, 300);
  Tick();
  // A single tick reaches stage 1 and not 2, which shows that the link really began again from
  // closed.
  EXPECT_EQ(controller.linkStage.load(), kStageOpen);
}

TEST_F(Supervision, WithoutAKindOnlyTheAdapterLampFollowsThePlug) {
  controller.ShowStartDisplay();
  const auto labels = view.labels;
  const auto statusCount = view.statusCount();
  Tick();
  // Comparing the whole map also proves that the device lamp was never set. It must come before
  // any lookup with [], which would insert an entry.
  EXPECT_EQ(view.lamps, (std::map<int, int>{{kAdapterLight, kBitmapLampGreen}}));
  adapter.Unplug();
  Tick();
  EXPECT_EQ(view.lamps[kAdapterLight], kBitmapLampRed);
  adapter.Plug();
  Tick();
  EXPECT_EQ(view.lamps[kAdapterLight], kBitmapLampGreen);
  EXPECT_EQ(view.labels, labels);
  EXPECT_EQ(view.statusCount(), statusCount);
  EXPECT_FALSE(adapter.portOpen());  // the presence check never opens the port
  EXPECT_TRUE(adapter.writes().empty());
}

// ---- One user of the link at a time -------------------------------------------

TEST_F(Supervision, DuringAnUploadTicksStayOffTheLinkAndSwitchesWait) {
  controller.OnEscRadio();
  Tick(2);
  // Set by hand instead of starting a worker, so the test stays on one thread and its order is
  // fixed.
  controller.idle = 0;  // as UPDATE leaves it while the worker runs
  const auto writes = adapter.writes().size();
  // Were the ticks still using the link, the first one would fail to send and drop it to stage 0.
  adapter.Unplug();
  Tick(5);
  EXPECT_EQ(adapter.writes().size(), writes);
  EXPECT_EQ(controller.linkStage.load(), kStageIdentified);  // no tick noticed the unplug

  controller.OnProgramBoxRadio();
  EXPECT_EQ(controller.deviceKind.load(), kKindEsc);
  // The click is remembered here and the current kind stays, so the link is not reset underneath
  // the worker.
  EXPECT_EQ(controller.pendingKind(), kKindBox);

  controller.idle = 1;  // the worker has ended
  // Applies the remembered kind and clears it, with the same fresh start as a direct click.
  controller.OnWorkerFinished();
  EXPECT_EQ(controller.deviceKind.load(), kKindBox);
  EXPECT_EQ(controller.pendingKind(), kKindNone);
  EXPECT_EQ(view.status(), u"Please Connect to Program Box");
}

}  // namespace
}  // namespace veltaro
