// The blocking identification a host without a timer uses: ticks a poll
// period apart on the session's clock (virtual here), until the device is
// identified, the budget is spent, a stop is asked for, or the port refuses
// for good.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "tests/core/session_fixture.h"

namespace veltaro {
namespace {

using std::chrono::milliseconds;

// Stands in for a host's rule on open errors: true ends the wait at once. EBUSY is not in it, so a
// busy port is tried until the budget is spent.
bool FinalForTest(int osError) { return osError == EACCES || osError == ENOENT; }

class Identify : public test::SessionTest {
 public:
  // Runs Identify and returns its result, with the virtual time it took.
  IdentifyResult Run(DeviceKind kind, WaitLimits limits = test::ToolLimits()) {
    // Read from the adapter's virtual clock rather than real time, so the rows can demand exact
    // durations such as 0 or 3000 ms.
    const auto start = adapter.Now();
    IdentifyResult result = session.Identify(kind, limits);
    took = std::chrono::duration_cast<milliseconds>(adapter.Now() - start);
    return result;
  }
  milliseconds took{0};
};

TEST_F(Identify, SampleDevicesOfBothKinds) {
  for (const DeviceKind kind : {DeviceKind::kEsc, DeviceKind::kBox}) {
    // Naming the base type on one arm gives both arms of the conditional a common pointer type.
    // The same session goes on to the second kind while still identified with the first.
    adapter.Attach(kind == DeviceKind::kEsc ? std::unique_ptr<sim::Device>(sim::MakeSampleEsc())
                                            : sim::MakeSampleBox());
    const IdentifyResult result = Run(kind);
    ASSERT_TRUE(result) << static_cast<int>(kind);
    EXPECT_EQ(result.identity.kind, kind);
    EXPECT_EQ(result.identity.shownModel(),
              kind == DeviceKind::kEsc ? u"Tempest 60A" : u"Program Box");
    EXPECT_FALSE(result.catalogueFailed);
    // Opened and probed at once, with no poll period in between.
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  }
}

struct FailureRow {
  const char* name;
  std::function<void(test::SessionTest&)> arrange;
  // When false, the limits keep what ToolLimits gives them. The two EACCES rows differ in this
  // alone: 0 ms with the rule, 3000 ms without it.
  bool finalErrors;  // the host passes its rule for final open errors
  IdentifyFailure failure;
  int osError;
  // Both bounds are inclusive, so equal values demand an exact time. Rows with a silent line or
  // device allow a little over the 3000 ms budget.
  milliseconds atLeast, atMost;  // virtual time spent
  std::size_t withoutPort = 0;   // adapters found plugged in without a port
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureRow. Failures then show the row's name instead of its raw bytes.
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class IdentifyFailures : public Identify, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(IdentifyFailures, Row) {
  const FailureRow& row = GetParam();
  // Attached before arrange runs, because some rows set faults through adapter.device() and the
  // last one replaces the device with none.
  adapter.Attach(sim::MakeSampleEsc());
  row.arrange(*this);
  WaitLimits limits = test::ToolLimits();
  if (row.finalErrors) limits.openErrorIsFinal = FinalForTest;
  const IdentifyResult result = Run(DeviceKind::kEsc, limits);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.failure, row.failure);
  EXPECT_EQ(result.osError, row.osError);
  EXPECT_EQ(result.withoutPort.size(), row.withoutPort);
  EXPECT_GE(took, row.atLeast);
  EXPECT_LE(took, row.atMost);
}

const FailureRow kFailures[] = {
    {"no adapter at all", [](test::SessionTest& s) { s.adapter.Unplug(); }, true,
     IdentifyFailure::kPortNotOpened, 0, milliseconds(3000), milliseconds(3000)},
    {"an adapter without a driver has no port to open",
     [](test::SessionTest& s) { s.backend.driverMissing = true; }, true,
     IdentifyFailure::kPortNotOpened, 0, milliseconds(3000), milliseconds(3000), 1},
    {"port refused for good gives up at once",
     [](test::SessionTest& s) { s.backend.refuseOpen = EACCES; }, true,
     IdentifyFailure::kPortNotOpened, EACCES, milliseconds(0), milliseconds(0)},
    {"port refused, host without a rule waits the budget",
     [](test::SessionTest& s) { s.backend.refuseOpen = EACCES; }, false,
     IdentifyFailure::kPortNotOpened, EACCES, milliseconds(3000), milliseconds(3000)},
    {"busy port is tried until the budget is spent",
     [](test::SessionTest& s) { s.backend.refuseOpen = EBUSY; }, true,
     IdentifyFailure::kPortNotOpened, EBUSY, milliseconds(3000), milliseconds(3000)},
    {"nothing echoed",
     [](test::SessionTest& s) { s.adapter.SetEchoFault({sim::EchoFault::Kind::kMissing}); }, true,
     IdentifyFailure::kNoEcho, 0, milliseconds(3000), milliseconds(3500)},
    {"echo but no answer to the probe",
     [](test::SessionTest& s) {
       // Without a count the command is ignored for the whole run; the polling test below passes 3
       // to have only the first three ignored.
       s.adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)};
     },
     true, IdentifyFailure::kNoAnswer, 0, milliseconds(3000), milliseconds(3050)},
    {"answers the probe, never the identify command",
     [](test::SessionTest& s) {
       // The probe succeeds here, yet the result is the same kNoAnswer as for a silent probe.
       s.adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kIdentify)};
     },
     true, IdentifyFailure::kNoAnswer, 0, milliseconds(3000), milliseconds(3200)},
    {"no device behind the adapter", [](test::SessionTest& s) { s.adapter.Attach(nullptr); },
     true, IdentifyFailure::kNoAnswer, 0, milliseconds(3000), milliseconds(3050)},
};

INSTANTIATE_TEST_SUITE_P(Session, IdentifyFailures, ::testing::ValuesIn(kFailures),
                         test::RowName());

TEST_F(Identify, PollsOnePeriodApartWithinTheBudget) {
  adapter.Attach(sim::MakeSampleEsc());
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe, 3)};
  const auto writesBefore = adapter.writes().size();
  const IdentifyResult result = Run(DeviceKind::kEsc);
  ASSERT_TRUE(result);
  // Three silent probes, each followed by one period; the fourth answers.
  EXPECT_EQ(clock.sleeps, 3);
  // Each silent probe costs its reply timeout plus one poll period. The answered probe and the
  // identify command add no virtual time, so the total is exact.
  EXPECT_EQ(took, 3 * milliseconds(kPollPeriodMs + cmd::kProbeReplyTimeoutMs));
  EXPECT_EQ(adapter.writes().size() - writesBefore, 5u);  // 4 probes, 1 identify
}

TEST_F(Identify, AStopEndsTheWaitBeforeTheNextTick) {
  adapter.Attach(sim::MakeSampleEsc());
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)};
  std::atomic<bool> stop{true};
  IdentifyResult result = Run(DeviceKind::kEsc, test::ToolLimits(&stop));
  EXPECT_EQ(result.failure, IdentifyFailure::kStopped);
  EXPECT_TRUE(adapter.writes().empty());  // not even the port was tried

  // Raised while the device keeps silent: the stop wins over the silence.
  stop = false;
  // Wraps the fixture's clock and raises the flag once the first sleep is over, which places the
  // stop exactly between the first tick and the second.
  struct StopAfter final : SessionClock {
    SessionClock& inner;
    std::atomic<bool>& stop;
    StopAfter(SessionClock& c, std::atomic<bool>& s) : inner(c), stop(s) {}
    std::chrono::nanoseconds Now() override { return inner.Now(); }
    void Sleep(std::chrono::nanoseconds d) override {
      inner.Sleep(d);
      stop = true;
    }
  } stopping(clock, stop);
  // A session takes its clock when constructed, so the wrapped one needs a session of its own,
  // with its own catalogue opened. The clock is declared first and so outlives it.
  Session other(backend, std::filesystem::path(test::BinDir()), stopping);
  ASSERT_EQ(other.OpenCatalogue(), CatalogOpenResult::kOk);
  result = other.Identify(DeviceKind::kEsc, test::ToolLimits(&stop));
  EXPECT_EQ(result.failure, IdentifyFailure::kStopped);
}

TEST_F(Identify, WithoutAPeriodOnlyWhatNeedsNoWaitIsTried) {
  struct Case {
    const char* name;
    std::function<void(Identify&)> arrange;
    IdentifyFailure failure;
    std::size_t writes;  // what reached the device
  };
  const Case cases[] = {
      {"answering device", [](Identify&) {}, IdentifyFailure::kNone, 2},  // probe, identify
      {"silent device",
       [](Identify& t) { t.adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe)}; },
       IdentifyFailure::kNoAnswer, 1},
      {"no adapter", [](Identify& t) { t.adapter.Unplug(); }, IdentifyFailure::kPortNotOpened, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case left: the adapter is plugged in again, a fresh device carries
    // no faults, and the cleared log lets writes count from zero. The session itself is kept, so
    // the silent device must be probed anew although the case before ended identified.
    adapter.Plug();
    adapter.Attach(sim::MakeSampleEsc());
    adapter.ClearLog();
    c.arrange(*this);
    clock.sleeps = 0;
    // Only the budget is set, no poll period. A silent device therefore gets a single probe and
    // the call returns without sleeping, though 3000 ms were allowed.
    const IdentifyResult result = Run(DeviceKind::kEsc, {.within = milliseconds(3000)});
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(adapter.writes().size(), c.writes);
    EXPECT_EQ(clock.sleeps, 0);
  }
}

}  // namespace
}  // namespace veltaro
