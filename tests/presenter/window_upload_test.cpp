// UPDATE as the operator sees it, through the presenter over the simulated
// devices on the virtual clock, for both device kinds: the checks that
// refuse with an error box while polling goes on, and the order they come
// in; the poll timer stopped before the link is touched; the progress
// texts; the ending (a plain box, or the completion text and the pause)
// and polling resumed afterwards with the device asked again; one upload at
// a time, a kind switch that waits for the upload, and closing the window
// during one. The images are the upload tests' (tests/update), picked in
// the firmware list of a catalogue that lists them for the sample devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"
#include "tests/support/row_name.h"
#include "tests/update/upload_fixture.h"
#include "tests/update/upload_kinds.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Entries;
using test::milliseconds;
using test::Utf8;
using Strings = std::vector<std::string>;

constexpr char16_t kTitle[] = u"Veltaro Racing PC Link";
constexpr char16_t kApplicationName[] = u"VeltaroPCLink";
constexpr char kKey[] = "bench-key";

testing::Bytes4 Ints(const sim::VersionBytes& bytes) { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }

// A catalogue that names the two sample devices and lists for each: "Old"
// (V1.0), what the sample runs; "EscImage" or "BoxImage" (V2.0), the image
// a case writes, with the software version of the kind's generated image
// (its first wire row); "Other" (V3.0), which has no file; and "../Image"
// (V4.0), a FileName that is no plain file name. Written once; every case
// copies it.
const fs::path& BenchCatalogue() {
  static testing::ScratchDir folder;
  static const ::testing::AssertionResult written = [] {
    struct Model {
      const char* name;
      const char* image;  // its FileName
      int type;
      sim::VersionBytes hardware, running, imageSoftware;
    };
    const Model models[] = {
        {"Bench ESC", "EscImage", 1, sim::kSampleEscHardware, sim::kSampleEscSoftware,  // DeviceType 1: ESC
         test::EscKind().wire[0].software},
        // DeviceType 0: Program Box. Its software's first two bytes are its
        // hardware's last two.
        {"Bench Box", "BoxImage", 0, {0x50, 0x42, 0x01, 0x00}, {0x01, 0x00, 0x02, 0x03},
         test::BoxKind().wire[0].software},
    };
    std::string sql = testing::kPlainSchema;
    for (const Model& model : models) {
      sql += testing::DeviceRow(model.name, model.type, Ints(model.hardware), 1);
      sql += testing::FirmwareRow("V1.0", "Old", model.name, Ints(model.running), 1);
      sql += testing::FirmwareRow("V2.0", model.image, model.name, Ints(model.imageSoftware), 1);
      sql += testing::FirmwareRow("V3.0", "Other", model.name, {9, 9, 9, 2}, 1);
      sql += testing::FirmwareRow("V4.0", "../Image", model.name, {9, 9, 9, 3}, 1);
    }
    return testing::WriteWithShell(folder.DatabasePath(), kKey, sql);
  }();
  EXPECT_TRUE(written);
  static const fs::path path = folder.DatabasePath();
  return path;
}

// The executable's folder of one case: the bench catalogue, under its key,
// and a Firmware folder. Made before the presenter that reads it.
class BenchFolder {
 protected:
  BenchFolder() {
    fs::copy_file(BenchCatalogue(), folder.DatabasePath());
    fs::create_directory(folder.Path() / "Firmware");
  }
  testing::ScratchDir folder;
  testing::EnvGuard key{kCatalogKeyVariable, std::string(kKey)};
};

// Empty when `texts` climbs through progress texts of `prefix` (each a
// higher percentage, none 0, the last 100) and ends with `complete`.
std::string ProgressProblem(const std::vector<std::u16string>& texts, std::u16string_view prefix,
                            std::u16string_view complete) {
  if (texts.size() < 3) return "too few texts";
  if (texts.back() != complete) return "last text: " + Utf8(texts.back());
  int last = 0;
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    const std::u16string& text = texts[i];
    if (text.rfind(prefix, 0) != 0 || text.back() != u'%') return "not a progress text: " + Utf8(text);
    const int percent = std::stoi(Utf8(text.substr(prefix.size())));
    if (percent <= last || percent > 100) return "out of order: " + Utf8(text);
    last = percent;
  }
  return last == 100 ? "" : "no 100%";
}

// The window over the bench folder, started, with the kind's five-packet
// image written as the kind's image entry. IdentifyAndPick() puts the
// kind's sample device on the line and picks that entry. What the window
// drew around the poll timer's stop and restart is recorded for the
// Expect… checks.
class UploadWindow : public BenchFolder, public test::PresenterTest {
 public:
  explicit UploadWindow(test::Kind kind) : PresenterTest(folder.Path()), kind(std::move(kind)) {}

  void SetUp() override {
    Start();
    WriteImage(kind.fivePackets);
    window.onEveryState = [this](const WindowState& state) {
      if (state.pollTimer.starts != pollStarts_) {
        pollStarts_ = state.pollTimer.starts;
        refreshPendingAtStart.push_back(session.refreshPending());
      }
      if (!state.pollTimer.running && pollRunning_) {
        writesAtStop = adapter.writes().size();
        purgesAtStop = adapter.purges();
      }
      if (session.uploading() && state.pollTimer.running) tickingDuringTransfer = true;
      pollRunning_ = state.pollTimer.running;
    };
  }

  const DeviceProfile& profile() const { return *kind.profile; }
  bool esc() const { return kind.profile == &kEscProfile; }
  DeviceKind deviceKind() const { return esc() ? DeviceKind::kEsc : DeviceKind::kBox; }

  // "EscImage" or "BoxImage": the FileName of the image this kind writes.
  std::u16string ImageEntry() const { return esc() ? u"EscImage" : u"BoxImage"; }
  void IdentifyAndPick() {
    IdentifySample(deviceKind());
    PickFirmware(ImageEntry());
  }
  void PickNothing() { presenter.SelectFirmwareEntry(kNoSelection); }

  fs::path ImagePath() const {
    return folder.Path() / "Firmware" / test::Narrow(ImageEntry() + std::u16string(profile().imageExtension));
  }
  void WriteImage(const std::string& content) {
    std::ofstream(ImagePath(), std::ios::binary | std::ios::trunc) << content;
  }

  // Forgets what was drawn so far; the Expect… checks count from here.
  void Begin() {
    window.ClearLog();
    refreshPendingAtStart.clear();
    tickingDuringTransfer = false;
    pollStarts_ = shown().pollTimer.starts;
    pollRunning_ = shown().pollTimer.running;
    writesAtUpdate = writesAtStop = adapter.writes().size();
    purgesAtUpdate = purgesAtStop = adapter.purges();
  }

  // Presses UPDATE and runs the window until the upload has ended; with
  // `beforeJob`, the job waits until it has run (the checks have passed).
  void Run(const std::function<void()>& beforeJob = nullptr) {
    Begin();
    window.jobsHeld = static_cast<bool>(beforeJob);
    presenter.Update();
    if (beforeJob && window.heldJobs() > 0) beforeJob();
    window.jobsHeld = false;
    Finish();
  }
  // Runs the window until the upload has ended.
  void Finish() {
    window.Settle();
    ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); })) << "the upload did not end";
  }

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

  // Refused by a check: one error box with `caption`, the poll timer never
  // stopped or started, no job, refreshPending untouched, the link unused.
  void ExpectRefused(std::u16string_view text, std::u16string_view caption) const {
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, text);
    EXPECT_EQ(window.boxes[0].caption, caption);
    EXPECT_EQ(window.boxes[0].icon, MessageIcon::kError);
    EXPECT_TRUE(shown().pollTimer.running);
    EXPECT_EQ(Count("poll: stop"), 0);
    EXPECT_EQ(Count("poll: start 300"), 0);
    EXPECT_EQ(Count("job"), 0);
    EXPECT_EQ(window.jobs, 0);
    EXPECT_TRUE(window.statusTexts.empty());
    EXPECT_EQ(Count("pause: start 2000"), 0);
    EXPECT_FALSE(session.refreshPending());
    EXPECT_EQ(adapter.writes().size(), writesAtUpdate);
    EXPECT_EQ(adapter.purges(), purgesAtUpdate);
  }

  // Failed after the poll stop: one box captioned with the title and `icon`,
  // then the poll restarted at 300 ms with refreshPending already set.
  void ExpectFailedAfterStop(std::u16string_view text, MessageIcon icon) const {
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, text);
    EXPECT_EQ(window.boxes[0].caption, kTitle);
    EXPECT_EQ(window.boxes[0].icon, icon);
    EXPECT_EQ(Count("poll: stop"), 1);
    EXPECT_EQ(writesAtStop, writesAtUpdate);  // nothing touched the link before the stop
    EXPECT_EQ(purgesAtStop, purgesAtUpdate);
    EXPECT_FALSE(tickingDuringTransfer);
    EXPECT_EQ(Count("poll: start 300"), 1);
    EXPECT_EQ(refreshPendingAtStart, std::vector<bool>{true});
    EXPECT_EQ(Count("pause: start 2000"), 0);
    // The stop before the job; the box; polling resumes only once it was closed.
    const auto& log = window.log;
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "poll: stop");
    EXPECT_EQ(log[1], "job");
    EXPECT_EQ(log[log.size() - 3].rfind("box: ", 0), 0u);
    EXPECT_EQ(log[log.size() - 2], "box closed");
    EXPECT_EQ(log.back(), "poll: start 300");
    EXPECT_TRUE(session.portOpen());  // an upload never closes the port
    EXPECT_FALSE(presenter.uploadRunning());
  }

  // Completed: no box; the completion text, the 2000 ms pause, then the poll
  // restarted at 300 ms with refreshPending already set.
  void ExpectCompleted() const {
    const std::u16string complete(profile().texts.complete);
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(Count("poll: stop"), 1);
    EXPECT_EQ(writesAtStop, writesAtUpdate);
    EXPECT_EQ(purgesAtStop, purgesAtUpdate);
    EXPECT_FALSE(tickingDuringTransfer);
    ASSERT_FALSE(window.statusTexts.empty());
    EXPECT_EQ(window.statusTexts.back(), complete);
    EXPECT_EQ(Count("pause: start 2000"), 1);
    EXPECT_EQ(Count("poll: start 300"), 1);
    EXPECT_EQ(refreshPendingAtStart, std::vector<bool>{true});
    const auto& log = window.log;
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], "poll: stop");
    EXPECT_EQ(log[1], "job");
    EXPECT_EQ(log[log.size() - 4], "status: " + Utf8(complete));
    EXPECT_EQ(log[log.size() - 3], "pause: start 2000");
    EXPECT_EQ(log[log.size() - 2], "pause: stop");
    EXPECT_EQ(log.back(), "poll: start 300");
    // The pause ran on the clock before the poll came back.
    EXPECT_EQ(window.logAt.back() - window.logAt[log.size() - 3], milliseconds(2000));
    EXPECT_TRUE(session.portOpen());
  }

  const test::Kind kind;
  std::vector<bool> refreshPendingAtStart;  // refreshPending when the poll restarted
  bool tickingDuringTransfer = false;       // a state drawn with timer 1 running while the link was lent
  std::size_t writesAtUpdate = 0, writesAtStop = 0;
  int purgesAtUpdate = 0, purgesAtStop = 0;

 private:
  unsigned pollStarts_ = 0;
  bool pollRunning_ = false;
};

// ---- Refusals before the link is touched -------------------------------------------------------

struct RefusalRow {
  std::string name;
  test::Kind (*kind)();
  std::function<void(UploadWindow&)> arrange;  // on the identified device, its image picked
  std::u16string text;
  std::u16string_view caption = kTitle;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class Refusal : public UploadWindow, public ::testing::WithParamInterface<RefusalRow> {
 public:
  Refusal() : UploadWindow(GetParam().kind()) {}
};

// One error box; while it is up UPDATE is ignored and the ticks leave the
// link alone; once it is closed UPDATE is taken again.
TEST_P(Refusal, ABoxWithTheErrorIconWhilePollingGoesOn) {
  const RefusalRow& row = GetParam();
  IdentifyAndPick();
  row.arrange(*this);
  window.boxOpenFor.reset();  // the test closes the box
  Begin();

  presenter.Update();
  window.Settle();
  ExpectRefused(row.text, row.caption);

  const int ticks = window.ticks;
  presenter.Update();
  window.RunFor(milliseconds(1000));
  EXPECT_GE(window.ticks - ticks, 3);
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(adapter.writes().size(), writesAtUpdate);
  EXPECT_TRUE(presenter.uploadRunning());

  presenter.BoxClosed();
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_FALSE(session.refreshPending());
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(Count("poll: stop"), 0);
  presenter.Update();  // accepted again
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].text, window.boxes[0].text);
  EXPECT_NE(window.boxes[1].serial, window.boxes[0].serial);
}

// The rows both kinds share, with the kind's texts, then each kind's own.
std::vector<RefusalRow> RefusalRows() {
  struct Texts {
    const char* kind;
    test::Kind (*make)();
    std::u16string connectionError, selectFirmware;
  };
  const Texts kinds[] = {
      {"Esc", &test::EscKind, u"ESC Connection Error!", u"Please select a ESC firmware version!"},
      {"Box", &test::BoxKind, u"Program Box Connection Error!", u"Please select a Program Box firmware version!"},
  };
  const std::u16string formatError = u"Update Error: Update file format error!";
  std::vector<RefusalRow> rows;
  for (const Texts& k : kinds) {
    const std::string kind = k.kind;
    rows.push_back({kind + " a device of the other kind on the line", k.make,
                    [](UploadWindow& t) {
                      if (t.esc()) {
                        t.adapter.Attach(sim::MakeSampleBox());
                      } else {
                        t.adapter.Attach(sim::MakeSampleEsc());
                      }
                      t.presenter.ChooseKind(t.deviceKind());
                      t.presenter.Tick();
                      t.presenter.Tick();
                    },
                    k.connectionError});
    rows.push_back({kind + " port open, not identified", k.make,
                    [](UploadWindow& t) {
                      t.adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kIdentify)};
                      t.presenter.ChooseKind(t.deviceKind());
                      t.presenter.Tick();
                      t.presenter.Tick();
                      ASSERT_EQ(t.session.linkStage(), LinkStage::kOpen);
                    },
                    k.connectionError});
    rows.push_back({kind + " port closed", k.make,
                    [](UploadWindow& t) {
                      t.adapter.Unplug();
                      t.presenter.Tick();
                      ASSERT_EQ(t.session.linkStage(), LinkStage::kClosed);
                    },
                    k.connectionError});
    rows.push_back({kind + " nothing selected", k.make, [](UploadWindow& t) { t.PickNothing(); }, k.selectFirmware});
    rows.push_back({kind + " file missing", k.make, [](UploadWindow& t) { t.PickFirmware(u"Other"); },
                    u"The firmware file does not exist!"});
    rows.push_back({kind + " a name that is no plain file name", k.make,
                    [](UploadWindow& t) { t.PickFirmware(u"../Image"); }, u"The firmware file does not exist!"});
    rows.push_back({kind + " a folder of that name", k.make,
                    [](UploadWindow& t) {
                      fs::remove(t.ImagePath());
                      fs::create_directory(t.ImagePath());
                    },
                    u"Read File Error!"});
    rows.push_back({kind + " over the file cap", k.make, [](UploadWindow& t) { t.WriteImage(t.kind.overTheCap()); },
                    formatError});
  }
  const auto write = [](std::string content) {
    return [content](UploadWindow& t) { t.WriteImage(content); };
  };
  rows.push_back({"Esc malformed line", &test::EscKind, write(":00\n:0a\n"), formatError});
  rows.push_back({"Esc broken Intel-HEX record", &test::EscKind,
                  write(":0100000001FE\n:0100000001FF\n:00000001FF\n"), formatError});
  // The one box captioned with the application's name. An image with
  // nothing to send is never written, whichever the kind.
  rows.push_back({"Esc empty file", &test::EscKind, write(""), u"The file is empty!", kApplicationName});
  rows.push_back({"Esc only line breaks", &test::EscKind, write("\n\r\n\n"), u"The file is empty!", kApplicationName});
  rows.push_back({"Box empty file", &test::BoxKind, write(""), u"The file is empty!", kApplicationName});
  rows.push_back({"Box a single character", &test::BoxKind, write("\n"), u"The file is empty!", kApplicationName});
  rows.push_back({"Box lower-case unit", &test::BoxKind, write("0001a0\n"), formatError});
  rows.push_back({"Box not hex pairs", &test::BoxKind, write("0003GZ0102"), formatError});
  rows.push_back({"Box records that do not tile the image", &test::BoxKind, write("0005AA"),
                  u"Update Error: transfer bytes number error!"});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Update, Refusal, ::testing::ValuesIn(RefusalRows()), test::RowName());

// Each row mends the first fault of the row before it: the checks come in
// this order.
struct OrderRow {
  std::string name;
  test::Kind (*kind)();
  bool identified;
  bool selected;
  const char* file;  // the image's content; null: no file
  std::u16string text;
};

void PrintTo(const OrderRow& row, std::ostream* out) { *out << row.name; }

class RefusalOrder : public UploadWindow, public ::testing::WithParamInterface<OrderRow> {
 public:
  RefusalOrder() : UploadWindow(GetParam().kind()) {}
};

TEST_P(RefusalOrder, TheFirstFaultIsTheOneShown) {
  const OrderRow& row = GetParam();
  IdentifyAndPick();
  if (!row.identified) {
    adapter.Unplug();
    presenter.Tick();
  }
  if (!row.selected) PickNothing();
  if (row.file) {
    WriteImage(row.file);
  } else {
    fs::remove(ImagePath());
  }
  Run();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, row.text);
  EXPECT_EQ(Count("poll: stop"), 0);
}

const OrderRow kOrderRows[] = {
    {"Esc 1 not identified", &test::EscKind, false, false, nullptr, u"ESC Connection Error!"},
    {"Esc 2 nothing selected", &test::EscKind, true, false, nullptr, u"Please select a ESC firmware version!"},
    {"Esc 3 no file", &test::EscKind, true, true, nullptr, u"The firmware file does not exist!"},
    {"Esc 4 empty", &test::EscKind, true, true, "\n\n", u"The file is empty!"},
    {"Esc 5 malformed", &test::EscKind, true, true, ":00\n:0\n", u"Update Error: Update file format error!"},
    {"Box 1 not identified", &test::BoxKind, false, false, nullptr, u"Program Box Connection Error!"},
    {"Box 2 nothing selected", &test::BoxKind, true, false, nullptr,
     u"Please select a Program Box firmware version!"},
    {"Box 3 no file", &test::BoxKind, true, true, nullptr, u"The firmware file does not exist!"},
    // A unit that is no pair is found before the record chain is walked.
    {"Box 4 not pairs", &test::BoxKind, true, true, "0005AAa0", u"Update Error: Update file format error!"},
    {"Box 5 records that do not tile", &test::BoxKind, true, true, "0005AA",
     u"Update Error: transfer bytes number error!"},
};

INSTANTIATE_TEST_SUITE_P(Update, RefusalOrder, ::testing::ValuesIn(kOrderRows), test::RowName());

// ---- Endings after the poll stop, for both kinds ----------------------------------------------

class WindowUploadOf : public UploadWindow, public ::testing::WithParamInterface<test::Kind> {
 public:
  WindowUploadOf() : UploadWindow(GetParam()) {}

  std::u16string SelectText() const {
    return esc() ? u"Please Select ESC Firmware" : u"Please Select Program Box Firmware";
  }
};

// UPDATE through to the end: progress climbing in the status line while the
// poll timer is stopped, the completion text for 2000 ms, polling again,
// and the next tick names the new firmware, which the catalogue row
// verifies without a box.
TEST_P(WindowUploadOf, CompletionPausesThenTheNextTickShowsTheNewFirmware) {
  IdentifyAndPick();
  const test::WireRow& generated = kind.wire[0];
  WriteImage(generated.image);
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");

  Begin();
  presenter.Update();
  // Timer 1 is stopped, and drawn so, before the job touches the link.
  ASSERT_EQ(window.log, (Strings{"poll: stop", "job"}));
  EXPECT_TRUE(session.uploading());
  Finish();
  ExpectCompleted();
  EXPECT_EQ(ProgressProblem(window.statusTexts, profile().texts.progressPrefix, profile().texts.complete), "");
  EXPECT_EQ(adapter.device()->acceptedPackets(), kind.packetsOf(generated.image));
  EXPECT_TRUE(session.refreshPending());
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");  // until the next tick

  presenter.Tick();  // the device is identified again
  EXPECT_EQ(adapter.device()->firmwareUpdates(), 1);
  EXPECT_FALSE(session.refreshPending());
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V2.0");
  EXPECT_EQ(shown().firmwareCombo.SelectedText(), ImageEntry());
  EXPECT_EQ(shown().statusLine.text, SelectText());
  EXPECT_EQ(shown().deviceLamp, kBitmapLampGreen);
  window.RunFor(milliseconds(3000));
  EXPECT_TRUE(window.boxes.empty());  // verified
}

// A failure's box comes with polling stopped; UPDATE and ticks wait for it;
// once it is closed polling resumes, the device is asked again, and the
// next UPDATE is a new upload.
TEST_P(WindowUploadOf, AFailureShowsItsBoxWithPollingStoppedAndResumesAfterIt) {
  IdentifyAndPick();
  WriteImage(kind.wire[0].image);
  // An opening step whose command link supervision does not send: the ESC's
  // second (its first is the probe), the Program Box's first (its second is
  // the identify command).
  adapter.device()->faults.replies = {sim::IgnoreCommand(esc() ? 0x39 : 0xD6)};
  window.boxOpenFor.reset();
  Begin();

  presenter.Update();
  window.Settle();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text,
            esc() ? u"Update Error: TX=0x39, TX Timeover!" : u"Update Error: TX=0xd6, TX Timeover!");
  EXPECT_EQ(window.boxes[0].caption, kTitle);
  EXPECT_EQ(window.boxes[0].icon, MessageIcon::kNone);
  EXPECT_FALSE(shown().pollTimer.running);
  EXPECT_TRUE(presenter.uploadRunning());
  // The status line keeps what it showed; UPDATE and ticks wait.
  EXPECT_TRUE(window.statusTexts.empty());
  const std::size_t writes = adapter.writes().size();
  presenter.Update();
  presenter.Tick();
  EXPECT_EQ(window.jobs, 1);
  EXPECT_EQ(adapter.writes().size(), writes);

  presenter.BoxClosed();
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(window.log.back(), "poll: start 300");
  EXPECT_TRUE(session.refreshPending());
  EXPECT_FALSE(presenter.uploadRunning());

  presenter.Tick();  // identified again, still the old firmware
  EXPECT_FALSE(session.refreshPending());
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "Old");

  adapter.device()->faults.replies.clear();
  PickFirmware(ImageEntry());
  Run();
  EXPECT_EQ(window.jobs, 2);
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.statusTexts.back(), profile().texts.complete);
  presenter.Tick();
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V2.0");
}

// The no-acknowledge failure waits out all four attempts before its box,
// and the first packet's progress text stays.
TEST_P(WindowUploadOf, NoAcknowledgeBoxComesAfterFourAttempts) {
  IdentifyAndPick();
  adapter.device()->faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0};
  Run();
  ExpectFailedAfterStop(u"Update Error: Data transfer no ack!", MessageIcon::kNone);
  // ESC: 22 of 94 bytes; Program Box: 42 of 210.
  const std::u16string first = ProgressText(profile(), esc() ? 23 : 20);
  EXPECT_EQ(window.statusTexts, std::vector<std::u16string>{first});
  EXPECT_EQ(FromStopTo("box: "), milliseconds(4 * 2000));
}

// An upload that reports itself stopped between packets (the window never
// asks for it; the command-line tool does): no box, no pause, polling
// resumes with the device asked again, and no completion text.
TEST_P(WindowUploadOf, AStoppedUploadHandsTheLinkBackWithoutABox) {
  IdentifyAndPick();
  Run([&] {
    // The job does not run; what it would post, stopped before packet 0.
    window.DropHeldJob();
    UpdateRun stopped;
    stopped.report = UploadReport{.status = UploadStatus::kStopped, .bytesTotal = 94};
    presenter.UploadFinished(stopped);
  });
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(Count("pause: start 2000"), 0);
  EXPECT_EQ(window.log.back(), "poll: start 300");
  EXPECT_EQ(refreshPendingAtStart, std::vector<bool>{true});
  for (const auto& text : window.statusTexts) EXPECT_NE(text, profile().texts.complete);
  EXPECT_EQ(adapter.device()->packetsAccepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WindowUploadOf, ::testing::Values(test::EscKind(), test::BoxKind()),
                         [](const ::testing::TestParamInfo<test::Kind>& info) {
                           return std::string(info.param.name);
                         });

// Failures after the poll stop: a plain box (the error icon when the image
// changed after the checks), and the progress shown so far stays. The
// ESC's second opening step and the Program Box's first are
// AFailureShowsItsBox… above.
struct FailureRow {
  std::string name;
  test::Kind (*kind)();
  std::function<void(UploadWindow&)> arrange;
  std::function<void(UploadWindow&)> beforeJob;  // after the checks, before the link is used
  std::u16string text;
  MessageIcon icon;
  bool firstProgressStays;  // the text of the packets before the failure stays
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class Failure : public UploadWindow, public ::testing::WithParamInterface<FailureRow> {
 public:
  Failure() : UploadWindow(GetParam().kind()) {}
};

TEST_P(Failure, ABoxThenPollingResumes) {
  const FailureRow& row = GetParam();
  IdentifyAndPick();
  if (row.arrange) row.arrange(*this);
  Run(row.beforeJob ? std::function<void()>([&] { row.beforeJob(*this); }) : nullptr);
  ExpectFailedAfterStop(row.text, row.icon);
  // A failure changes no status text: the progress shown so far stays.
  EXPECT_EQ(window.statusTexts.empty(), !row.firstProgressStays);
  for (const auto& text : window.statusTexts) {
    EXPECT_EQ(text.substr(0, profile().texts.progressPrefix.size()), profile().texts.progressPrefix);
  }
}

std::vector<FailureRow> FailureRows() {
  const auto ignore = [](std::uint8_t command) {
    return [command](UploadWindow& t) { t.adapter.device()->faults.replies = {sim::IgnoreCommand(command)}; };
  };
  const auto removed = [](UploadWindow& t) { fs::remove(t.ImagePath()); };
  const auto grew = [](UploadWindow& t) { t.WriteImage(test::EscLines(7, 16)); };
  std::vector<FailureRow> rows = {
      {"Esc opening step 1 never answered", &test::EscKind, ignore(0xD6), nullptr,
       u"Update Error: TX=0xd6, TX Timeover!", MessageIcon::kNone, false},
      // 0xFD passes the probe but not the first opening step.
      {"Esc opening step 1 answered with 0xFD", &test::EscKind,
       [](UploadWindow& t) { t.adapter.device()->faults.replies = {sim::ReplaceAnswer(0xD6, {0xFD})}; }, nullptr,
       u"Update Error: TX=0xd6, TX Timeover!", MessageIcon::kNone, false},
      {"Esc opening step 3 never answered", &test::EscKind, ignore(0x31), nullptr,
       u"Update Error: TX=0x31, TX Timeover!", MessageIcon::kNone, false},
      // The image read again after the opening sequence: missing or
      // changed, nothing of it is sent, and the box carries the error icon.
      {"Esc image removed after the checks", &test::EscKind, nullptr, removed, u"Read File Error!",
       MessageIcon::kError, false},
      {"Esc image grew after the checks", &test::EscKind, nullptr, grew, u"Read File Error!", MessageIcon::kError,
       false},
  };
  for (test::Kind (*kind)() : {&test::EscKind, &test::BoxKind}) {
    const std::string name = kind().name;
    rows.push_back({name + " the second packet never acknowledged", kind,
                    [](UploadWindow& t) {
                      t.adapter.device()->faults.ack = {1, 100, sim::AckFault::Kind::kMissing, 0};
                    },
                    nullptr, u"Update Error: Data transfer no ack!", MessageIcon::kNone, true});
    // The line dead for every packet; the one-byte opening commands pass.
    rows.push_back({name + " no echo of any packet", kind,
                    [](UploadWindow& t) { t.adapter.SetEchoFault({sim::EchoFault::Kind::kMissing, 0, -1, 2}); },
                    nullptr, u"Update Error: Data transfer error!", MessageIcon::kNone, false});
    rows.push_back({name + " adapter pulled out", kind,
                    [](UploadWindow& t) { t.adapter.device()->faults.unplugAfterPackets = 2; }, nullptr,
                    u"Update Error: Data transfer error!", MessageIcon::kNone, true});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Update, Failure, ::testing::ValuesIn(FailureRows()), test::RowName());

// ---- Progress texts ----------------------------------------------------------------------

// "<prefix>N%" only when the whole percent changes, never 0 %, then the
// completion text.
struct ProgressRow {
  std::string name;
  test::Kind (*kind)();
  std::string image;
  std::vector<int> firstPercents;  // the first texts' percentages
  std::size_t progressTexts;       // how many before the completion text
};

void PrintTo(const ProgressRow& row, std::ostream* out) { *out << row.name; }

class Progress : public UploadWindow, public ::testing::WithParamInterface<ProgressRow> {
 public:
  Progress() : UploadWindow(GetParam().kind()) {}
};

TEST_P(Progress, ShownWhenTheWholePercentChangesNeverZero) {
  const ProgressRow& row = GetParam();
  IdentifyAndPick();
  WriteImage(row.image);
  Run();
  ExpectCompleted();
  std::vector<std::u16string> progress = window.statusTexts;
  progress.pop_back();  // the completion text
  ASSERT_EQ(progress.size(), row.progressTexts);
  for (std::size_t i = 0; i < row.firstPercents.size(); ++i) {
    EXPECT_EQ(progress[i], ProgressText(profile(), row.firstPercents[i])) << i;
  }
  if (!progress.empty()) {
    EXPECT_EQ(progress.back(), ProgressText(profile(), 100));
  }
  for (const auto& text : progress) {
    EXPECT_NE(text, ProgressText(profile(), 0));
    if (!row.firstPercents.empty() && row.firstPercents[0] != 1) {
      EXPECT_NE(text, ProgressText(profile(), 1));
    }
  }
}

std::vector<ProgressRow> ProgressRows() {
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
  return {
      {"Esc 1000 bytes in packets of 21", &test::EscKind, thousand, {2, 4, 6, 8, 10, 12, 14, 16, 18, 21}, 49},
      {"Esc 3000 bytes in packets of 21", &test::EscKind, threeThousand, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100},
      // 7 of 13 bytes: 53 %.
      {"Esc one data record", &test::EscKind, test::EscLine(Bytes(1, 0xAB)) + "\n" + end, {53, 100}, 2},
      // 100, 355, 610, 865 and 1006 bytes sent.
      {"Box 1006 bytes", &test::BoxKind, test::HexText(box), {9, 35, 60, 85, 100}, 5},
      {"Box one record of N 3", &test::BoxKind, "0003ABCDEF\n", {100}, 1},
      {"Box one empty record", &test::BoxKind, "0000", {100}, 1},
  };
}

INSTANTIATE_TEST_SUITE_P(Update, Progress, ::testing::ValuesIn(ProgressRows()), test::RowName());

// The completion text and the progress prefix are the profile's, byte for byte.
TEST(WindowUploadProgress, TextsOfBothKinds) {
  EXPECT_EQ(ProgressText(kEscProfile, 42), u"ESC Firmware Save \u2026. 42%");
  EXPECT_EQ(ProgressText(kBoxProfile, 7), u"Program Box Firmware Save \u2026. 7%");
  EXPECT_EQ(kEscProfile.texts.complete, u"ESC Firmware Save complete");
  EXPECT_EQ(kBoxProfile.texts.complete, u"Program Box Firmware Save complete");
}

// ---- UPDATE without a kind, one upload at a time, kind switches, closing ----------------------

class EscUpload : public UploadWindow {
 public:
  EscUpload() : UploadWindow(test::EscKind()) {}
};

// Never chosen, or deselected after an identification: UPDATE ends at once,
// shows nothing and uses nothing.
TEST_F(EscUpload, WithoutAKindUpdateShowsNothing) {
  Begin();
  for (int press = 0; press < 2; ++press) {
    presenter.Update();
    EXPECT_FALSE(presenter.uploadRunning());  // a second press is accepted
  }
  window.Settle();
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select a Device");
  EXPECT_TRUE(shown().pollTimer.running);

  IdentifyAndPick();
  session.SelectKind(DeviceKind::kNone);
  Begin();
  presenter.Update();
  window.Settle();
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(adapter.writes().size(), writesAtUpdate);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.jobs, 0);
}

// Echoes that come back altered and acknowledges that come late cost
// retries; the window still shows a completed upload, and the line's
// health counts what happened.
TEST_F(EscUpload, LineFaultsCostRetriesNotTheUpload) {
  IdentifyAndPick();
  WriteImage(kind.ackImage);  // eleven packets
  session.link().health = {};
  // Two packets' echoes come back with a flipped first byte; one packet's
  // acknowledge is missing twice, so it is sent three times.
  adapter.SetEchoFault({sim::EchoFault::Kind::kCorrupted, 4, 2, 2});
  adapter.device()->faults.ack = {5, 2, sim::AckFault::Kind::kMissing};
  Run();
  ExpectCompleted();
  EXPECT_EQ(session.link().health.echoMismatches, 2);
  EXPECT_EQ(session.link().health.retries, 2);
}

TEST_F(EscUpload, DuringTheTransferTicksAndUpdatesLeaveTheLinkAlone) {
  IdentifyAndPick();
  window.jobsHeld = true;
  presenter.Update();
  const std::size_t writes = adapter.writes().size();
  presenter.Tick();  // a tick already due when the timer stopped
  presenter.Update();
  EXPECT_EQ(adapter.writes().size(), writes);
  EXPECT_EQ(window.heldJobs(), 1u);
  window.jobsHeld = false;
  Finish();
  EXPECT_EQ(window.jobs, 1);
}

TEST_F(EscUpload, AKindSwitchDuringAnUploadWaitsForItsEnd) {
  IdentifyAndPick();
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscOpening[1].command)};
  window.boxOpenFor.reset();
  presenter.Update();
  window.Settle();
  ASSERT_EQ(window.boxes.size(), 1u);

  presenter.ChooseKind(DeviceKind::kBox);  // the operator switches while the box is up
  EXPECT_EQ(session.deviceKind(), DeviceKind::kEsc);
  EXPECT_EQ(shown().checkedRadio, DeviceKind::kBox);  // the radio shows the choice
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");

  presenter.BoxClosed();
  EXPECT_EQ(session.deviceKind(), DeviceKind::kBox);
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box");
  EXPECT_EQ(Entries(shown().modelCombo), (Strings{"Bench Box"}));
  EXPECT_TRUE(shown().pollTimer.running);
}

TEST_F(EscUpload, AKindSwitchDuringThePauseComesAfterIt) {
  IdentifyAndPick();
  presenter.Update();
  ASSERT_TRUE(window.RunUntil([this] { return shown().pauseTimer.running; }));
  presenter.ChooseKind(DeviceKind::kBox);
  EXPECT_EQ(Utf8(shown().statusLine.text), "ESC Firmware Save complete");
  Finish();
  EXPECT_EQ(session.deviceKind(), DeviceKind::kBox);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box");
}

TEST_F(EscUpload, CloseWithoutAnUploadEndsAtOnce) {
  EXPECT_TRUE(presenter.Close());
  EXPECT_TRUE(shown().ended);
  EXPECT_FALSE(shown().pollTimer.running);
  window.RunFor(milliseconds(1000));
  EXPECT_EQ(window.ticks, 0);
}

// While the window waits for the transfer to end, the status line says so,
// beside the progress.
TEST_F(EscUpload, ClosingDuringTheTransferIsToldOnTheStatusLine) {
  IdentifyAndPick();
  window.jobsHeld = true;
  presenter.Update();
  window.ClearLog();
  EXPECT_FALSE(presenter.Close());
  EXPECT_EQ(Utf8(shown().statusLine.text), "The window closes when the update has ended.");
  window.jobsHeld = false;
  ASSERT_TRUE(window.RunUntil([this] { return shown().ended; }));
  const std::vector<std::u16string>& texts = window.statusTexts;
  ASSERT_GE(texts.size(), 3u);
  // The first of five packets is 22 of 94 bytes.
  EXPECT_EQ(Utf8(texts[1]), "ESC Firmware Save \u2026. 23% \u2013 The window closes when the update has ended.");
  EXPECT_EQ(Utf8(texts[texts.size() - 2]),
            "ESC Firmware Save \u2026. 100% \u2013 The window closes when the update has ended.");
  EXPECT_EQ(Utf8(texts.back()), "ESC Firmware Save complete");
}

// Closing while the upload runs, waits on its box or pauses: the window
// stays until the upload has ended, then ends with timer 1 stopped.
struct CloseRow {
  const char* name;
  bool fails;
  bool closeWhileTransferring;
};

void PrintTo(const CloseRow& row, std::ostream* out) { *out << row.name; }

class CloseDuringUpload : public EscUpload, public ::testing::WithParamInterface<CloseRow> {};

TEST_P(CloseDuringUpload, EndsWhenTheUploadHas) {
  const CloseRow& row = GetParam();
  IdentifyAndPick();
  if (row.fails) adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscOpening[1].command)};
  window.boxOpenFor = milliseconds(5000);
  window.jobsHeld = row.closeWhileTransferring;
  presenter.Update();
  if (row.closeWhileTransferring) {
    EXPECT_FALSE(presenter.Close());
    window.jobsHeld = false;
  } else {
    // Up to the box, or to the pause.
    ASSERT_TRUE(window.RunUntil([this] { return shown().box || shown().pauseTimer.running; }));
    EXPECT_FALSE(presenter.Close());
    EXPECT_FALSE(presenter.Close());  // Escape as well
  }
  EXPECT_FALSE(shown().ended);
  ASSERT_TRUE(window.RunUntil([this] { return shown().ended; }));
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_FALSE(shown().pollTimer.running);
  EXPECT_EQ(window.boxes.size(), row.fails ? 1u : 0u);
  EXPECT_EQ(window.jobs, 1);
}

const CloseRow kCloseRows[] = {
    {"WhileItsBoxIsUp", true, false},
    {"DuringThePause", false, false},
    {"DuringTheTransfer", true, true},
};

INSTANTIATE_TEST_SUITE_P(Update, CloseDuringUpload, ::testing::ValuesIn(kCloseRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltaro
