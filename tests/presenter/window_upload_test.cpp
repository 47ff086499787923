// What the operator sees of an upload, for both device kinds, through the
// presenter over the simulated devices: the checks that refuse with an
// error box while polling goes on, the poll timer stopped before the link
// is touched, the progress texts, the ending (a plain box, or the
// completion text and the pause) and polling resumed afterwards with a
// request to identify the device again. The images are the upload tests'
// (tests/update), selected in the firmware list of a catalogue that lists
// them for the sample devices.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"
#include "tests/update/upload_fixture.h"
#include "tests/update/upload_kinds.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::Bytes;

constexpr char16_t kTitle[] = u"Veltaro Racing PC Link";
constexpr char16_t kApplicationName[] = u"VeltaroPCLink";
constexpr char kKey[] = "bench-key";

// A catalogue that names the two sample devices and lists, for each, the
// image "Image", one without a file ("Other") and a FileName that is no
// plain file name. Written once; every bench copies it.
const fs::path& BenchCatalogue() {
  static testing::ScratchDir folder;
  static const bool written = [] {
    std::string sql = testing::kPlainSchema;
    sql += testing::DeviceRow("Bench ESC", 1, {0x56, 0x45, 0x01, 0x3C}, 1);  // DeviceType 1: ESC
    sql += testing::DeviceRow("Bench Box", 0, {0x50, 0x42, 0x01, 0x00}, 1);  // DeviceType 0: Program Box
    for (const char* model : {"Bench ESC", "Bench Box"}) {
      sql += testing::FirmwareRow("I", "Image", model, {9, 9, 9, 1}, 1);
      sql += testing::FirmwareRow("O", "Other", model, {9, 9, 9, 2}, 1);
      sql += testing::FirmwareRow("P", "../Image", model, {9, 9, 9, 3}, 1);
    }
    return static_cast<bool>(testing::WriteWithShell(folder.DatabasePath(), kKey, sql));
  }();
  EXPECT_TRUE(written);
  static const fs::path path = folder.DatabasePath();
  return path;
}

// One upload through the window, on the simulated device of `profile`'s
// kind, identified and with "Image" picked in the firmware list.
class WindowBench {
 public:
  explicit WindowBench(const DeviceProfile& profile) : profile(profile) {
    bench.profile = &profile;
    fs::copy_file(BenchCatalogue(), bench.exeDir / "ProductData.db");
    window.Attach(presenter);
    EXPECT_TRUE(presenter.Start());
    if (profile.kind == DeviceKind::kBox) {
      bench.adapter.Attach(sim::MakeSampleBox());
    } else {
      bench.adapter.Attach(sim::MakeSampleEsc());
    }
    presenter.ChooseKind(Kind());
    presenter.Tick();
    presenter.Tick();
    EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
    Pick(u"Image");
    window.onEveryState = [this](const WindowState& state) {
      if (state.pollTimer.starts != pollStarts_) {
        pollStarts_ = state.pollTimer.starts;
        refreshPendingAtStart.push_back(session.refreshPending());
      }
      if (!state.pollTimer.running && pollRunning_) {
        writesAtStop = bench.adapter.writes().size();
        purgesAtStop = bench.adapter.purges();
      }
      pollRunning_ = state.pollTimer.running;
    };
  }

  DeviceKind Kind() const { return profile.kind; }

  // Picks the firmware entry `file`; unset: none.
  void Pick(const std::optional<std::u16string>& file) {
    if (!file) return presenter.SelectFirmwareEntry(kNoSelection);
    const auto& entries = presenter.state().firmwareCombo.entries;
    const auto it = std::find(entries.begin(), entries.end(), *file);
    ASSERT_NE(it, entries.end());
    presenter.SelectFirmwareEntry(static_cast<int>(it - entries.begin()));
  }

  // Presses UPDATE and runs the window until the upload has ended; with
  // `beforeJob`, the job waits until it has run (the checks have passed).
  void Run(const std::function<void()>& beforeJob = nullptr) {
    window.ClearLog();
    refreshPendingAtStart.clear();
    pollStarts_ = presenter.state().pollTimer.starts;
    pollRunning_ = presenter.state().pollTimer.running;
    writesAtUpdate = bench.adapter.writes().size();
    purgesAtUpdate = bench.adapter.purges();
    writesAtStop = writesAtUpdate;
    purgesAtStop = purgesAtUpdate;
    window.jobsHeld = static_cast<bool>(beforeJob);
    presenter.Update();
    if (beforeJob && window.heldJobs() > 0) beforeJob();
    window.jobsHeld = false;
    window.Settle();
    ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }));
  }

  // The status line's writes since UPDATE.
  const std::vector<std::u16string>& statusTexts() const { return window.statusTexts; }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(window.log.begin(), window.log.end(), entry));
  }
  // Virtual time from the poll stop to the first log entry starting with `prefix` after it.
  milliseconds FromStopTo(const std::string& prefix) const {
    const int stop = window.Find("poll: stop");
    for (std::size_t i = static_cast<std::size_t>(std::max(stop, 0)); stop >= 0 && i < window.log.size(); ++i) {
      if (window.log[i].rfind(prefix, 0) == 0) {
        return std::chrono::duration_cast<milliseconds>(window.logAt[i] - window.logAt[static_cast<std::size_t>(stop)]);
      }
    }
    ADD_FAILURE() << "no poll stop followed by " << prefix;
    return {};
  }

  const DeviceProfile& profile;
  test::UploadBench bench;
  testing::EnvGuard key{kCatalogKeyVariable, std::string(kKey)};
  test::SimClock clock{bench.adapter};
  Session session{bench.backend, bench.exeDir, clock};
  test::VirtualWindow window{bench.adapter};
  MainWindowPresenter presenter{session, window, kApplicationName};
  std::vector<bool> refreshPendingAtStart;  // refreshPending when the poll restarted
  std::size_t writesAtUpdate = 0, writesAtStop = 0;
  int purgesAtUpdate = 0, purgesAtStop = 0;

 private:
  unsigned pollStarts_ = 0;
  bool pollRunning_ = false;
};

// Refused by a check: one error box with `caption`, the poll timer never
// stopped or started, no job, refreshPending untouched, the link unused.
void ExpectRefused(const WindowBench& w, std::u16string_view text, std::u16string_view caption) {
  ASSERT_EQ(w.window.boxes.size(), 1u);
  EXPECT_EQ(w.window.boxes[0].text, text);
  EXPECT_EQ(w.window.boxes[0].caption, caption);
  EXPECT_EQ(w.window.boxes[0].icon, MessageIcon::kError);
  EXPECT_EQ(w.Count("poll: stop"), 0);
  EXPECT_EQ(w.Count("poll: start 300"), 0);
  EXPECT_EQ(w.Count("job"), 0);
  EXPECT_TRUE(w.statusTexts().empty());
  EXPECT_EQ(w.Count("pause: start 2000"), 0);
  EXPECT_FALSE(w.session.refreshPending());
  EXPECT_EQ(w.bench.adapter.writes().size(), w.writesAtUpdate);
  EXPECT_EQ(w.bench.adapter.purges(), w.purgesAtUpdate);
}

// Failed after the poll stop: one box captioned with the title and `icon`,
// then the poll restarted at 300 ms with refreshPending already set.
void ExpectFailedAfterStop(const WindowBench& w, std::u16string_view text, MessageIcon icon) {
  ASSERT_EQ(w.window.boxes.size(), 1u);
  EXPECT_EQ(w.window.boxes[0].text, text);
  EXPECT_EQ(w.window.boxes[0].caption, kTitle);
  EXPECT_EQ(w.window.boxes[0].icon, icon);
  EXPECT_EQ(w.Count("poll: stop"), 1);
  EXPECT_EQ(w.writesAtStop, w.writesAtUpdate);  // nothing touched the link before the stop
  EXPECT_EQ(w.purgesAtStop, w.purgesAtUpdate);
  EXPECT_EQ(w.Count("poll: start 300"), 1);
  EXPECT_EQ(w.refreshPendingAtStart, std::vector<bool>{true});
  EXPECT_EQ(w.Count("pause: start 2000"), 0);
  // The stop before the job; the box; polling resumes only once it was closed.
  const auto& log = w.window.log;
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "poll: stop");
  EXPECT_EQ(log[1], "job");
  EXPECT_EQ(log[log.size() - 3].rfind("box: ", 0), 0u);
  EXPECT_EQ(log[log.size() - 2], "box closed");
  EXPECT_EQ(log.back(), "poll: start 300");
  EXPECT_TRUE(w.session.portOpen());  // an upload never closes the port
}

// Completed: no box; the completion text, the 2000 ms pause, then the poll
// restarted at 300 ms with refreshPending already set.
void ExpectCompleted(const WindowBench& w) {
  const std::u16string complete(w.profile.texts.complete);
  EXPECT_TRUE(w.window.boxes.empty());
  EXPECT_EQ(w.Count("poll: stop"), 1);
  EXPECT_EQ(w.writesAtStop, w.writesAtUpdate);
  EXPECT_EQ(w.purgesAtStop, w.purgesAtUpdate);
  ASSERT_FALSE(w.statusTexts().empty());
  EXPECT_EQ(w.statusTexts().back(), complete);
  EXPECT_EQ(w.Count("pause: start 2000"), 1);
  EXPECT_EQ(w.Count("poll: start 300"), 1);
  EXPECT_EQ(w.refreshPendingAtStart, std::vector<bool>{true});
  const auto& log = w.window.log;
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "poll: stop");
  EXPECT_EQ(log[1], "job");
  EXPECT_EQ(log[log.size() - 4], "status: " + test::Utf8(complete));
  EXPECT_EQ(log[log.size() - 3], "pause: start 2000");
  EXPECT_EQ(log[log.size() - 2], "pause: stop");
  EXPECT_EQ(log.back(), "poll: start 300");
  // The pause ran on the clock before the poll came back.
  EXPECT_EQ(w.window.logAt.back() - w.window.logAt[log.size() - 3], milliseconds(2000));
  EXPECT_TRUE(w.session.portOpen());
}

class WindowUploadOf : public ::testing::TestWithParam<test::Kind> {
 protected:
  const DeviceProfile& profile() const { return *GetParam().profile; }
  bool esc() const { return profile().kind == DeviceKind::kEsc; }
};

// ---- Refusals before the link is touched ----------------------------------------------

TEST_P(WindowUploadOf, ChecksRefuseWithAnErrorBoxWhilePollingGoesOn) {
  const test::Kind& kind = GetParam();
  const std::string extension = test::Narrow(profile().imageExtension);
  struct Row {
    const char* name;
    std::function<void(WindowBench&)> arrange;  // the five-packet image is written first
    std::u16string_view text;
    bool applicationCaption = false;
  };
  // The device chosen but not identified: the connection error.
  const auto stageOpen = [](WindowBench& w) {
    w.bench.adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kIdentify)};
    w.presenter.ChooseKind(w.Kind());
    w.presenter.Tick();
    w.presenter.Tick();
    ASSERT_EQ(w.session.linkStage(), LinkStage::kOpen);
  };
  std::vector<Row> rows = {
      {"a device of the other kind on the line",
       [&](WindowBench& w) {
         if (w.Kind() == DeviceKind::kEsc) {
           w.bench.adapter.Attach(sim::MakeSampleBox());
         } else {
           w.bench.adapter.Attach(sim::MakeSampleEsc());
         }
         w.presenter.ChooseKind(w.Kind());
         w.presenter.Tick();
         w.presenter.Tick();
       },
       profile().texts.connectionError},
      {"port open, not identified", stageOpen, profile().texts.connectionError},
      {"port closed",
       [](WindowBench& w) {
         w.bench.adapter.Unplug();
         w.presenter.Tick();
         ASSERT_EQ(w.session.linkStage(), LinkStage::kClosed);
       },
       profile().texts.connectionError},
      {"nothing selected", [](WindowBench& w) { w.Pick(std::nullopt); }, profile().texts.selectFirmware},
      {"file missing", [](WindowBench& w) { w.Pick(u"Other"); }, u"The firmware file does not exist!"},
      {"a name that is no plain file name", [](WindowBench& w) { w.Pick(u"../Image"); },
       u"The firmware file does not exist!"},
      {"a folder of that name",
       [&](WindowBench& w) {
         fs::remove(w.bench.FirmwareDir() / ("Image" + extension));
         fs::create_directory(w.bench.FirmwareDir() / ("Image" + extension));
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

// No device kind chosen: UPDATE shows nothing and uses nothing.
TEST_P(WindowUploadOf, WithoutAKindNothingIsShown) {
  WindowBench w(profile());
  w.bench.WriteImage(GetParam().fivePackets);
  w.session.SelectKind(DeviceKind::kNone);
  w.Run();
  EXPECT_TRUE(w.window.boxes.empty());
  EXPECT_TRUE(w.window.log.empty());
  EXPECT_EQ(w.bench.adapter.writes().size(), w.writesAtUpdate);
}

// Each row mends the first fault of the row before it: the checks come in
// this order.
TEST_P(WindowUploadOf, ChecksAreMadeInOrder) {
  struct Row {
    bool identified;
    bool selected;
    const char* file;  // the image's content; null: no file
    std::u16string_view text;
  };
  const std::vector<Row> rows =
      esc() ? std::vector<Row>{{false, false, nullptr, u"ESC Connection Error!"},
                               {true, false, nullptr, u"Please select a ESC firmware version!"},
                               {true, true, nullptr, u"The firmware file does not exist!"},
                               {true, true, "\n\n", u"The file is empty!"},
                               {true, true, ":00\n:0\n", u"Update Error: Update file format error!"}}
            : std::vector<Row>{{false, false, nullptr, u"Program Box Connection Error!"},
                               {true, false, nullptr, u"Please select a Program Box firmware version!"},
                               {true, true, nullptr, u"The firmware file does not exist!"},
                               // A unit that is no pair is found before the record chain is walked.
                               {true, true, "0005AAa0", u"Update Error: Update file format error!"},
                               {true, true, "0005AA", u"Update Error: transfer bytes number error!"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(test::Narrow(row.text));
    WindowBench w(profile());
    if (!row.identified) {
      w.bench.adapter.Unplug();
      w.presenter.Tick();
    }
    if (!row.selected) w.Pick(std::nullopt);
    if (row.file) w.bench.WriteImage(row.file);
    w.Run();
    ASSERT_EQ(w.window.boxes.size(), 1u);
    EXPECT_EQ(w.window.boxes[0].text, row.text);
    EXPECT_EQ(w.Count("poll: stop"), 0);
  }
}

// ---- Endings after the poll stop -----------------------------------------------------

TEST_P(WindowUploadOf, CompletionShowsItsTextPausesThenResumesPolling) {
  WindowBench w(profile());
  w.bench.WriteImage(GetParam().fivePackets);
  w.Run();
  ExpectCompleted(w);
  EXPECT_EQ(w.bench.adapter.device()->acceptedPackets(), GetParam().packetsOf(GetParam().fivePackets));
}

TEST_P(WindowUploadOf, FailureShowsAPlainBoxThenResumesPolling) {
  const test::Kind& kind = GetParam();
  struct Row {
    const char* name;
    std::function<void(WindowBench&)> arrange;
    std::function<void(WindowBench&)> beforeJob;  // after the checks, before the link is used
    std::u16string_view text;
    MessageIcon icon;
    bool firstProgressStays;  // the text of the packets before the failure stays
  };
  std::vector<Row> rows = {
      {"opening step 1 never answered",
       [&](WindowBench& w) {
         w.bench.adapter.device()->faults.replies.push_back(sim::IgnoreCommand(profile().opening[0].command));
       },
       nullptr, profile().texts.openingFailures[0], MessageIcon::kNone, false},
      {"the second packet never acknowledged",
       [](WindowBench& w) { w.bench.adapter.device()->faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0}; },
       nullptr, u"Update Error: Data transfer no ack!", MessageIcon::kNone, true},
      {"adapter pulled out", [](WindowBench& w) { w.bench.adapter.device()->faults.unplugAfterPackets = 2; },
       nullptr, u"Update Error: Data transfer error!", MessageIcon::kNone, true},
  };
  if (esc()) {
    // The image read again after the opening sequence: missing or changed,
    // nothing of it is sent, and the box carries the error icon.
    rows.push_back({"image removed after the checks", nullptr,
                    [](WindowBench& w) { fs::remove(*w.bench.ImagePath()); }, u"Read File Error!",
                    MessageIcon::kError, false});
    rows.push_back({"image grew after the checks", nullptr,
                    [](WindowBench& w) { w.bench.WriteImage(test::EscLines(7, 16)); },
                    u"Read File Error!", MessageIcon::kError, false});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowBench w(profile());
    w.bench.WriteImage(kind.fivePackets);
    if (row.arrange) row.arrange(w);
    w.Run(row.beforeJob ? std::function<void()>([&] { row.beforeJob(w); }) : nullptr);
    ExpectFailedAfterStop(w, row.text, row.icon);
    // A failure changes no status text: the progress shown so far stays.
    const std::vector<std::u16string>& progress = w.statusTexts();
    EXPECT_EQ(progress.empty(), !row.firstProgressStays);
    for (const auto& text : progress) {
      EXPECT_EQ(text.substr(0, profile().texts.progressPrefix.size()), profile().texts.progressPrefix);
    }
  }
}

// The no-acknowledge failure waits out all four attempts before its box,
// and the first packet's progress text stays.
TEST_P(WindowUploadOf, NoAcknowledgeBoxComesAfterFourAttempts) {
  WindowBench w(profile());
  w.bench.WriteImage(GetParam().fivePackets);
  w.bench.adapter.device()->faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0};
  w.Run();
  ExpectFailedAfterStop(w, u"Update Error: Data transfer no ack!", MessageIcon::kNone);
  // ESC: 22 of 94 bytes; Program Box: 42 of 210.
  const std::u16string first = ProgressText(profile(), esc() ? 23 : 20);
  EXPECT_EQ(w.statusTexts(), std::vector<std::u16string>{first});
  EXPECT_EQ(w.FromStopTo("box: "), milliseconds(4 * 2000));
}

// An upload that reports itself stopped between packets (the window never
// asks for it; the command-line tool does): no box, no pause, polling
// resumes with the device asked again, and no completion text.
TEST_P(WindowUploadOf, AStoppedUploadHandsTheLinkBackWithoutABox) {
  WindowBench w(profile());
  w.bench.WriteImage(GetParam().fivePackets);
  w.Run([&] {
    // The job does not run; what it would post, stopped before packet 0.
    w.window.DropHeldJob();
    UpdateRun stopped;
    stopped.report = UploadReport{.status = UploadStatus::kStopped, .bytesTotal = 94};
    w.presenter.UploadFinished(stopped);
  });
  EXPECT_TRUE(w.window.boxes.empty());
  EXPECT_EQ(w.Count("pause: start 2000"), 0);
  EXPECT_EQ(w.window.log.back(), "poll: start 300");
  EXPECT_EQ(w.refreshPendingAtStart, std::vector<bool>{true});
  for (const auto& text : w.statusTexts()) EXPECT_NE(text, profile().texts.complete);
  EXPECT_EQ(w.bench.adapter.device()->packetsAccepted(), 0);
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
      // 7 of 13 bytes: 53 %.
      {"ESC, one data record", kEscProfile, test::EscLine(Bytes(1, 0xAB)) + "\n" + end, {53, 100}, 2},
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
    std::vector<std::u16string> progress = w.statusTexts();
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
