// What the operator sees of an upload, for both device kinds, on a fake
// window over the simulated devices: the checks that refuse with an error
// box while polling goes on, the poll timer stopped before the link is
// touched, the progress texts, the ending (a plain box, or the completion
// text and the pause) and polling resumed afterwards with a request to
// identify the device again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controller/window_upload.h"
#include "sim/device_models.h"
#include "tests/support/fake_view.h"
#include "tests/update/upload_fixture.h"
#include "tests/update/upload_kinds.h"

namespace veltaro {
namespace {

using test::Bytes;
using test::UploadBench;
using std::chrono::milliseconds;

constexpr char16_t kTitle[] = u"Veltaro Racing PC Link";
constexpr char16_t kApplicationName[] = u"VeltaroPCLink";  // the fake view's

// Every call the upload made on the window, in order, with its virtual time.
struct ViewEvent {
  enum class Kind { kStatus, kMessage, kStopPoll, kStartPoll, kPause };
  Kind kind;
  milliseconds at;
};
using Event = ViewEvent::Kind;

class RecordingView final : public test::FakeView {
 public:
  RecordingView(sim::SimulatedAdapter& adapter, std::atomic<int>& refreshPending)
      : FakeView(adapter), adapter_(adapter), refreshPending_(refreshPending) {}

  void SetStatusText(const std::u16string& text) override {
    Record(Event::kStatus);
    FakeView::SetStatusText(text);
  }
  void ShowMessage(const std::u16string& text, const std::u16string& caption, MessageIcon icon) override {
    Record(Event::kMessage);
    FakeView::ShowMessage(text, caption, icon);
  }
  void StopPollTimer() override {
    Record(Event::kStopPoll);
    writesAtStop = adapter_.writes().size();
    purgesAtStop = adapter_.purges();
    FakeView::StopPollTimer();
    if (onStopPoll) onStopPoll();
  }
  void StartPollTimer(int periodMs) override {
    Record(Event::kStartPoll);
    refreshPendingAtStart.push_back(refreshPending_.load());
    FakeView::StartPollTimer(periodMs);
  }
  void Pause(int milliseconds) override {
    Record(Event::kPause);
    pauses.push_back(milliseconds);
    FakeView::Pause(milliseconds);
  }

  std::vector<Event> Kinds() const {
    std::vector<Event> kinds;
    for (const ViewEvent& event : events) kinds.push_back(event.kind);
    return kinds;
  }
  // Virtual milliseconds from the poll stop to the first `kind` after it.
  milliseconds FromStopTo(Event kind) const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind != Event::kStopPoll) continue;
      for (std::size_t j = i + 1; j < events.size(); ++j) {
        if (events[j].kind == kind) return events[j].at - events[i].at;
      }
    }
    ADD_FAILURE() << "no poll stop followed by the event";
    return {};
  }

  std::vector<ViewEvent> events;
  std::vector<int> refreshPendingAtStart;  // refreshPending when the poll restarted
  std::vector<int> pauses;
  std::size_t writesAtStop = 0;
  int purgesAtStop = 0;
  std::function<void()> onStopPoll;  // a test may change the image there

 private:
  void Record(Event kind) {
    events.push_back({kind, std::chrono::duration_cast<milliseconds>(adapter_.Now())});
  }
  sim::SimulatedAdapter& adapter_;
  std::atomic<int>& refreshPending_;
};

// One window upload on the simulated device of `profile`'s kind.
struct WindowBench {
  explicit WindowBench(const DeviceProfile& profile) : profile(profile) { bench.Attach(profile); }

  UploadOutcome Run() {
    const WindowUpload upload{bench.link, deviceKind, linkStage, refreshPending, kTitle,
                              bench.exeDir, bench.selected, std::nullopt, watcher};
    outcome = RunWindowUpload(profile, upload, view);
    return outcome;
  }

  const DeviceProfile& profile;
  UploadBench bench;
  std::atomic<int> refreshPending{0};
  RecordingView view{bench.adapter, refreshPending};
  int deviceKind = profile.kind;
  int linkStage = kStageIdentified;
  UploadWatcher* watcher = nullptr;
  UploadOutcome outcome;
};

// Refused by a check: one error box with `caption`, the poll timer never
// stopped or started, refreshPending untouched, the link never used.
void ExpectRefused(const WindowBench& w, std::u16string_view text, std::u16string_view caption) {
  ASSERT_EQ(w.view.messages.size(), 1u);
  EXPECT_EQ(w.view.messages[0].text, text);
  EXPECT_EQ(w.view.messages[0].caption, caption);
  EXPECT_EQ(w.view.messages[0].icon, MessageIcon::kError);
  EXPECT_EQ(w.outcome.result, UploadResult::kRefused);
  EXPECT_EQ(w.outcome.message, text);
  EXPECT_EQ(w.outcome.bytesTotal, 0u);
  EXPECT_EQ(w.view.pollStops, 0);
  EXPECT_EQ(w.view.pollStarts, 0);
  EXPECT_TRUE(w.view.statusTexts.empty());
  EXPECT_TRUE(w.view.pauses.empty());
  EXPECT_EQ(w.refreshPending.load(), 0);
  EXPECT_TRUE(w.bench.adapter.writes().empty());
  EXPECT_EQ(w.bench.adapter.purges(), 0);
}

// Failed after the poll stop: one box captioned with the title and `icon`,
// then the poll restarted at 300 ms with refreshPending already 1.
void ExpectFailedAfterStop(const WindowBench& w, std::u16string_view text, MessageIcon icon) {
  ASSERT_EQ(w.view.messages.size(), 1u);
  EXPECT_EQ(w.view.messages[0].text, text);
  EXPECT_EQ(w.view.messages[0].caption, kTitle);
  EXPECT_EQ(w.view.messages[0].icon, icon);
  EXPECT_EQ(w.outcome.result, UploadResult::kFailed);
  EXPECT_EQ(w.outcome.message, text);
  EXPECT_EQ(w.view.pollStops, 1);
  EXPECT_EQ(w.view.writesAtStop, 0u);  // nothing touched the link before the stop
  EXPECT_EQ(w.view.purgesAtStop, 0);
  EXPECT_EQ(w.view.pollStarts, 1);
  EXPECT_EQ(w.view.pollPeriodMs, 300);
  EXPECT_EQ(w.view.refreshPendingAtStart, std::vector<int>{1});
  EXPECT_TRUE(w.view.pauses.empty());
  // The box first; polling resumes only once it was closed.
  const auto kinds = w.view.Kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), Event::kStopPoll);
  EXPECT_EQ(kinds[kinds.size() - 2], Event::kMessage);
  EXPECT_EQ(kinds.back(), Event::kStartPoll);
  EXPECT_TRUE(w.bench.link.IsOpen());  // an upload never closes the port
}

// Completed: no box; the completion text, the 2000 ms pause, then the poll
// restarted at 300 ms with refreshPending already 1.
void ExpectCompleted(const WindowBench& w) {
  const std::u16string complete(w.profile.texts.complete);
  EXPECT_TRUE(w.view.messages.empty());
  EXPECT_EQ(w.outcome.result, UploadResult::kCompleted);
  EXPECT_EQ(w.outcome.message, complete);
  EXPECT_EQ(w.outcome.bytesSent, w.outcome.bytesTotal);
  EXPECT_EQ(w.view.pollStops, 1);
  EXPECT_EQ(w.view.writesAtStop, 0u);
  EXPECT_EQ(w.view.purgesAtStop, 0);
  ASSERT_FALSE(w.view.statusTexts.empty());
  EXPECT_EQ(w.view.statusTexts.back(), complete);
  EXPECT_EQ(w.view.pauses, std::vector<int>{2000});
  EXPECT_EQ(w.view.pollStarts, 1);
  EXPECT_EQ(w.view.pollPeriodMs, 300);
  EXPECT_EQ(w.view.refreshPendingAtStart, std::vector<int>{1});
  const auto kinds = w.view.Kinds();
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds.front(), Event::kStopPoll);
  EXPECT_EQ(kinds[kinds.size() - 3], Event::kStatus);
  EXPECT_EQ(kinds[kinds.size() - 2], Event::kPause);
  EXPECT_EQ(kinds.back(), Event::kStartPoll);
  // The pause ran on the clock before the poll came back.
  const auto& events = w.view.events;
  EXPECT_EQ(events.back().at - events[events.size() - 2].at, milliseconds(2000));
  EXPECT_TRUE(w.bench.link.IsOpen());
}

class WindowUploadOf : public ::testing::TestWithParam<test::Kind> {
 protected:
  const DeviceProfile& profile() const { return *GetParam().profile; }
  bool esc() const { return profile().kind == kKindEsc; }
};

// ---- Refusals before the link is touched ----------------------------------------------

TEST_P(WindowUploadOf, ChecksRefuseWithAnErrorBoxWhilePollingGoesOn) {
  const test::Kind& kind = GetParam();
  const int otherKind = esc() ? kKindBox : kKindEsc;
  const std::string extension = test::Narrow(profile().imageExtension);
  struct Row {
    const char* name;
    std::function<void(WindowBench&)> arrange;  // the five-packet image is written first
    std::u16string_view text;
    bool applicationCaption = false;
  };
  std::vector<Row> rows = {
      {"the other kind", [&](WindowBench& w) { w.deviceKind = otherKind; }, profile().texts.connectionError},
      {"no kind", [](WindowBench& w) { w.deviceKind = kKindNone; }, profile().texts.connectionError},
      {"port open, not identified", [](WindowBench& w) { w.linkStage = kStageOpen; },
       profile().texts.connectionError},
      {"port closed", [](WindowBench& w) { w.linkStage = kStageClosed; }, profile().texts.connectionError},
      {"nothing selected", [](WindowBench& w) { w.bench.selected.reset(); }, profile().texts.selectFirmware},
      {"file missing", [](WindowBench& w) { w.bench.selected = u"Other"; }, u"The firmware file does not exist!"},
      {"a name that is no plain file name", [](WindowBench& w) { w.bench.selected = u"../Image"; },
       u"The firmware file does not exist!"},
      {"a folder of that name",
       [&](WindowBench& w) {
         std::filesystem::remove(w.bench.FirmwareDir() / ("Image" + extension));
         std::filesystem::create_directory(w.bench.FirmwareDir() / ("Image" + extension));
       },
       u"Read File Error!"},
      {"over the file cap", [&](WindowBench& w) { w.bench.WriteImage(kind.overTheCap()); },
       u"Update Error: Update file format error!"},
  };
  if (esc()) {
    rows.push_back({"malformed line", [](WindowBench& w) { w.bench.WriteImage(":00\n:0a\n"); },
                    u"Update Error: Update file format error!"});
    rows.push_back({"broken Intel-HEX record",
                    [](WindowBench& w) { w.bench.WriteImage(":0100000001FE\n:0100000001FF\n:00000001FF\n"); },
                    u"Update Error: Update file format error!"});
    // The one box captioned with the application's name.
    rows.push_back({"empty file", [](WindowBench& w) { w.bench.WriteImage(""); }, u"The file is empty!", true});
    rows.push_back({"only line breaks", [](WindowBench& w) { w.bench.WriteImage("\n\r\n\n"); },
                    u"The file is empty!", true});
  } else {
    rows.push_back({"lower-case unit", [](WindowBench& w) { w.bench.WriteImage("0001a0\n"); },
                    u"Update Error: Update file format error!"});
    rows.push_back({"records that do not tile the image", [](WindowBench& w) { w.bench.WriteImage("0005AA"); },
                    u"Update Error: transfer bytes number error!"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowBench w(profile());
    w.bench.WriteImage(kind.fivePackets);
    row.arrange(w);
    w.Run();
    ExpectRefused(w, row.text, row.applicationCaption ? kApplicationName : kTitle);
  }
}

// Each row mends the first fault of the row before it: the checks come in
// this order.
TEST_P(WindowUploadOf, ChecksAreMadeInOrder) {
  struct Row {
    int kind;
    bool selected;
    const char* file;  // the image's content; null: no file
    std::u16string_view text;
  };
  const int otherKind = esc() ? kKindBox : kKindEsc;
  const std::vector<Row> rows =
      esc() ? std::vector<Row>{{otherKind, false, nullptr, u"ESC Connection Error!"},
                               {kKindEsc, false, nullptr, u"Please select a ESC firmware version!"},
                               {kKindEsc, true, nullptr, u"The firmware file does not exist!"},
                               {kKindEsc, true, "\n\n", u"The file is empty!"},
                               {kKindEsc, true, ":00\n:0\n", u"Update Error: Update file format error!"}}
            : std::vector<Row>{{otherKind, false, nullptr, u"Program Box Connection Error!"},
                               {kKindBox, false, nullptr, u"Please select a Program Box firmware version!"},
                               {kKindBox, true, nullptr, u"The firmware file does not exist!"},
                               // A unit that is no pair is found before the record chain is walked.
                               {kKindBox, true, "0005AAa0", u"Update Error: Update file format error!"},
                               {kKindBox, true, "0005AA", u"Update Error: transfer bytes number error!"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(test::Narrow(row.text));
    WindowBench w(profile());
    w.deviceKind = row.kind;
    if (!row.selected) w.bench.selected.reset();
    if (row.file) w.bench.WriteImage(row.file);
    w.Run();
    ASSERT_EQ(w.view.messages.size(), 1u);
    EXPECT_EQ(w.view.messages[0].text, row.text);
    EXPECT_EQ(w.outcome.result, UploadResult::kRefused);
    EXPECT_EQ(w.view.pollStops, 0);
  }
}

// ---- Endings after the poll stop -----------------------------------------------------

TEST_P(WindowUploadOf, CompletionShowsItsTextPausesThenResumesPolling) {
  WindowBench w(profile());
  w.bench.WriteImage(GetParam().fivePackets);
  w.Run();
  ExpectCompleted(w);
  EXPECT_GT(w.outcome.bytesTotal, 0u);
  EXPECT_EQ(w.bench.adapter.device()->acceptedPackets(), GetParam().packetsOf(GetParam().fivePackets));
}

TEST_P(WindowUploadOf, FailureShowsAPlainBoxThenResumesPolling) {
  const test::Kind& kind = GetParam();
  struct Row {
    const char* name;
    std::function<void(WindowBench&)> arrange;
    std::u16string_view text;
    MessageIcon icon;
    bool firstProgressStays;  // the text of the packets before the failure stays
  };
  std::vector<Row> rows = {
      {"opening step 1 never answered",
       [&](WindowBench& w) {
         w.bench.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(profile().opening[0].command));
       },
       profile().texts.openingFailures[0], MessageIcon::kNone, false},
      {"the second packet never acknowledged",
       [](WindowBench& w) {
         w.bench.adapter.device()->faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0};
       },
       u"Update Error: Data transfer no ack!", MessageIcon::kNone, true},
      {"adapter pulled out", [](WindowBench& w) { w.bench.adapter.device()->faults.unplugAfterPackets = 2; },
       u"Update Error: Data transfer error!", MessageIcon::kNone, true},
  };
  if (esc()) {
    // The image read again after the opening sequence: a missing file
    // carries the error icon; a changed one its own text.
    rows.push_back({"image removed after the checks",
                    [](WindowBench& w) {
                      const auto path = *w.bench.ImagePath();
                      w.view.onStopPoll = [path] { std::filesystem::remove(path); };
                    },
                    u"Read File Error!", MessageIcon::kError, false});
    rows.push_back({"image grew after the checks",
                    [](WindowBench& w) {
                      w.view.onStopPoll = [&w] { w.bench.WriteImage(test::EscLines(7, 16)); };
                    },
                    u"Update Error: transfer bytes number error!", MessageIcon::kNone, true});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowBench w(profile());
    w.bench.WriteImage(kind.fivePackets);
    row.arrange(w);
    w.Run();
    ExpectFailedAfterStop(w, row.text, row.icon);
    // A failure changes no status text: the progress shown so far stays.
    const std::vector<std::u16string> progress = w.view.statusTexts;
    EXPECT_EQ(progress.empty(), !row.firstProgressStays);
    for (const auto& text : progress) {
      EXPECT_EQ(text.substr(0, profile().texts.progressPrefix.size()), profile().texts.progressPrefix);
    }
  }
}

// The upload's no-acknowledge failure waits out all four attempts before its
// box, and the first packet's progress text stays.
TEST_P(WindowUploadOf, NoAcknowledgeBoxComesAfterFourAttempts) {
  WindowBench w(profile());
  w.bench.WriteImage(GetParam().fivePackets);
  w.bench.adapter.device()->faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0};
  w.Run();
  ExpectFailedAfterStop(w, u"Update Error: Data transfer no ack!", MessageIcon::kNone);
  // ESC: 22 of 94 bytes; Program Box: 42 of 210.
  const std::u16string first = ProgressText(profile(), esc() ? 23 : 20);
  EXPECT_EQ(w.view.statusTexts, std::vector<std::u16string>{first});
  EXPECT_EQ(w.view.FromStopTo(Event::kMessage), milliseconds(4 * 2000));
}

// A watcher hears every packet and may stop the upload between packets: no
// box, polling resumes, the device keeps what it got.
class StopAfter final : public UploadWatcher {
 public:
  explicit StopAfter(int packets) : packets_(packets) {}
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    ++calls;
    EXPECT_GT(sent, lastSent);
    lastSent = sent;
    lastTotal = total;
  }
  bool StopRequested() override { return calls >= packets_; }
  int calls = 0;
  std::uint32_t lastSent = 0, lastTotal = 0;

 private:
  int packets_;
};

TEST_P(WindowUploadOf, AStopHandsTheLinkBackWithoutABox) {
  for (const int packets : {0, 3}) {
    SCOPED_TRACE(packets);
    WindowBench w(profile());
    w.bench.WriteImage(GetParam().fivePackets);
    StopAfter watcher(packets);
    w.watcher = &watcher;
    w.Run();
    EXPECT_EQ(w.outcome.result, UploadResult::kStopped);
    EXPECT_TRUE(w.outcome.message.empty());
    EXPECT_EQ(watcher.calls, packets);
    EXPECT_EQ(w.outcome.bytesSent, watcher.lastSent);
    EXPECT_LT(w.outcome.bytesSent, w.outcome.bytesTotal);
    EXPECT_EQ(w.bench.adapter.device()->packetsAccepted(), packets);
    EXPECT_TRUE(w.view.messages.empty());
    EXPECT_TRUE(w.view.pauses.empty());
    EXPECT_EQ(w.view.Kinds().back(), Event::kStartPoll);
    EXPECT_EQ(w.view.refreshPendingAtStart, std::vector<int>{1});
    for (const auto& text : w.view.statusTexts) EXPECT_NE(text, profile().texts.complete);
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WindowUploadOf, ::testing::Values(test::EscKind(), test::BoxKind()),
                         [](const ::testing::TestParamInfo<test::Kind>& info) {
                           return std::string(info.param.name);
                         });

// ---- Progress texts ----------------------------------------------------------------------

// "<prefix>N%" only when the whole percent changes, never 0 %, then the
// completion text.
TEST(WindowUploadProgress, ShownWhenTheWholePercentChangesNeverZero) {
  const std::string end = std::string(test::kEscEndLine) + "\n";
  // 47 packets of 21 bytes, one of 7 and the end line's 6: 1000 bytes.
  // 21 x 100 / 1000 = 2.
  const std::string thousand = test::EscLines(47, 15) + test::EscLine(Bytes(1, 0xAB)) + "\n" + end;
  // 142 packets of 21 bytes, one of 12 and the end line: 3000 bytes, 0.7 % a packet.
  const std::string threeThousand = test::EscLines(142, 15) + test::EscLine(Bytes(6, 0xAB)) + "\n" + end;
  // Program Box records of 2, 8, 90, 3 x 255 and 141 bytes: 1006 bytes.
  // After the first two the total is 2 and 10 bytes, both 0 %.
  Bytes box;
  for (std::size_t data : {0, 6, 88, 253, 253, 253, 139}) {
    const Bytes record = test::BoxRecord(data, 0x22);
    box.insert(box.end(), record.begin(), record.end());
  }
  struct Row {
    const char* name;
    const DeviceProfile& profile;
    std::string image;
    std::vector<int> firstPercents;  // the first texts' percentages
    std::size_t progressTexts;       // how many before the completion text
  };
  const Row rows[] = {
      {"ESC, 1000 bytes in packets of 21", kEscProfile, thousand, {2, 4, 6, 8, 10, 12, 14, 16, 18, 21}, 49},
      {"ESC, 3000 bytes in packets of 21", kEscProfile, threeThousand, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100},
      {"ESC, a single line", kEscProfile, end, {100}, 1},
      // 100, 355, 610, 865 and 1006 bytes sent.
      {"Program Box, 1006 bytes", kBoxProfile, test::HexText(box), {9, 35, 60, 85, 100}, 5},
      {"Program Box, one record of N = 3", kBoxProfile, "0003ABCDEF\n", {100}, 1},
      {"Program Box, one empty record", kBoxProfile, "0000", {100}, 1},
      {"Program Box, empty image", kBoxProfile, "", {}, 0},
      {"Program Box, a single character", kBoxProfile, "\n", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowBench w(row.profile);
    w.bench.WriteImage(row.image);
    w.Run();
    ExpectCompleted(w);
    std::vector<std::u16string> progress = w.view.statusTexts;
    progress.pop_back();  // the completion text
    ASSERT_EQ(progress.size(), row.progressTexts);
    for (std::size_t i = 0; i < row.firstPercents.size(); ++i) {
      EXPECT_EQ(progress[i], ProgressText(row.profile, row.firstPercents[i])) << i;
    }
    if (!progress.empty()) {
      EXPECT_EQ(progress.back(), ProgressText(row.profile, 100));
    }
    for (const auto& text : progress) {
      EXPECT_NE(text, ProgressText(row.profile, 0));
      if (!row.firstPercents.empty() && row.firstPercents[0] != 1) {
        EXPECT_NE(text, ProgressText(row.profile, 1));
      }
    }
  }
}

// The completion text and the progress prefix are the profile's, byte for byte.
TEST(WindowUploadProgress, TextsOfBothKinds) {
  EXPECT_EQ(ProgressText(kEscProfile, 42), u"ESC Firmware Save \u2026. 42%");
  EXPECT_EQ(ProgressText(kBoxProfile, 7), u"Program Box Firmware Save \u2026. 7%");
  EXPECT_EQ(kEscProfile.texts.complete, u"ESC Firmware Save complete");
  EXPECT_EQ(kBoxProfile.texts.complete, u"Program Box Firmware Save complete");
}

}  // namespace
}  // namespace veltaro
