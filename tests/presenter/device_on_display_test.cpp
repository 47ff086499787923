// The window writes only into the device on display, and checks that the
// device took the image: an ESC swapped behind the Program Box is
// identified afresh before the display counts on it; UPDATE identifies the
// device once more, as a tick does, before anything is sent; and after a
// completed upload the device, whenever it comes back, is judged as the
// display names it. Every one of these boxes is a plain one: the poll had
// stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"
#include "core/supervision_timing.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using test::milliseconds;
using test::Utf8;

// "Tempest 120A" running "V1.0", and the sample "Tempest 60A" running "V1.1".
std::unique_ptr<sim::EscModel> Tempest120A() {
  return std::make_unique<sim::EscModel>(sim::VersionBytes{0x56, 0x45, 0x01, 0x78},
                                         sim::VersionBytes{0x45, 0x78, 0x01, 0x00});
}
std::unique_ptr<sim::EscModel> Tempest60AOnV11() {
  return std::make_unique<sim::EscModel>(sim::kSampleEscHardware,
                                         sim::VersionBytes{0x45, 0x3C, 0x01, 0x01});
}

class DeviceOnDisplay : public test::PresenterTest {
 protected:
  void SetUp() override {
    Start();
    IdentifySample(DeviceKind::kEsc);  // Tempest 60A running V1.0
    window.boxOpenFor.reset();         // the test closes each box
  }

  // Whether anything of an upload reached the line since `from`: the ESC's
  // opening sequence goes on with 0x39 after its 0xD6.
  bool UploadBegan(std::size_t from = 0) const {
    const std::vector<sim::Bytes> writes = const_cast<sim::SimulatedAdapter&>(adapter).writes();
    for (std::size_t i = from; i < writes.size(); ++i) {
      if (writes[i] == sim::Bytes{cmd::kEscOpening[1].command}) return true;
    }
    return false;
  }
};

TEST_F(DeviceOnDisplay, AnEscSwappedBehindTheBoxIsIdentifiedAfresh) {
  // The ESC is taken off: the Box still echoes the probe, no reply follows.
  adapter.Attach(nullptr);
  window.RunFor(milliseconds(3 * kPollPeriodMs));
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);  // the display stays
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Tempest 60A");
  EXPECT_TRUE(session.refreshPending());

  // Another ESC answers: it is asked who it is, and the display follows.
  adapter.Attach(Tempest120A());
  window.RunFor(milliseconds(2 * kPollPeriodMs));
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Tempest 120A");
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "Tempest120A_V1_0");
  EXPECT_FALSE(session.refreshPending());
  EXPECT_TRUE(window.boxes.empty());
}

TEST_F(DeviceOnDisplay, TheSameEscBackAfterAMissedReplyKeepsTheOperatorsChoice) {
  PickFirmware(u"Tempest60A_V1_2");
  adapter.device()->faults.replies = {sim::IgnoreCommand(cmd::kEscProbe, 1)};
  window.ClearLog();
  window.RunFor(milliseconds(3 * kPollPeriodMs));
  EXPECT_FALSE(session.refreshPending());  // identified again, the same device
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "Tempest60A_V1_2");
  EXPECT_EQ(window.Find("status: Please Select ESC Firmware"), -1);  // no refresh drawn
}

struct SwapRow {
  const char* name;
  std::function<std::unique_ptr<sim::Device>()> device;  // what is behind the Box at UPDATE
  const char* box;
  const char* modelAfter;  // the model shown once polling has resumed
};

class UpdateOnlyIntoTheDeviceOnDisplay : public DeviceOnDisplay,
                                         public ::testing::WithParamInterface<SwapRow> {};

// The device changes after the last tick and before UPDATE: no tick could
// have seen it, the job's own question does.
TEST_P(UpdateOnlyIntoTheDeviceOnDisplay, Row) {
  const SwapRow& row = GetParam();
  PickFirmware(u"Tempest60A_V1_2");
  adapter.Attach(row.device());
  const std::size_t writes = adapter.writes().size();
  presenter.Update();
  ASSERT_TRUE(window.RunUntil([this] { return shown().box.has_value(); }));
  EXPECT_EQ(Utf8(shown().box->text), row.box);
  EXPECT_EQ(Utf8(shown().box->caption), "Veltaro Racing PC Link");
  EXPECT_EQ(shown().box->icon, MessageIcon::kNone);
  EXPECT_FALSE(UploadBegan(writes));
  if (adapter.device()) {
    EXPECT_EQ(adapter.device()->packetsAccepted(), 0);
  }

  presenter.BoxClosed();
  window.RunFor(milliseconds(3 * kPollPeriodMs));
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(Utf8(shown().modelLabel.text), row.modelAfter);
}

const SwapRow kSwapRows[] = {
    {"another model", [] { return Tempest120A(); },
     "Update Error: The device is now Tempest 120A, not Tempest 60A; nothing was written!",
     "Tempest 120A"},
    {"the same model on other firmware", [] { return Tempest60AOnV11(); },
     "Update Error: The Tempest 60A now runs V1.1, not V1.0; nothing was written!", "Tempest 60A"},
    // Named by the hardware's first two bytes, as the display names it: two
    // of the same name, told apart by their bytes.
    {"another edition of the model",
     [] {
       return std::make_unique<sim::EscModel>(sim::VersionBytes{0x56, 0x45, 0x09, 0x09},
                                              sim::kSampleEscSoftware);
     },
     "Update Error: The device is now Tempest 60A (hardware 56 45 09 09), not Tempest 60A (hardware "
     "56 45 01 3C); nothing was written!",
     "Tempest 60A"},
    {"a device the catalogue does not know",
     [] {
       return std::make_unique<sim::EscModel>(sim::VersionBytes{0x01, 0x02, 0x03, 0x04},
                                              sim::VersionBytes{0x09, 0x08, 0x07, 0x06});
     },
     "Update Error: The device is now an unknown device (hardware 01 02 03 04), not Tempest 60A; "
     "nothing was written!",
     "None Selected"},
    // The words for a device that does not answer at the start of an upload.
    {"no ESC behind the Box", [] { return std::unique_ptr<sim::Device>(); },
     "Update Error: TX=0xd6, TX Timeover!", "Tempest 60A"},
};

void PrintTo(const SwapRow& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(Window, UpdateOnlyIntoTheDeviceOnDisplay, ::testing::ValuesIn(kSwapRows));

// ---- After UPDATE: the device, whenever it comes back, as the display names it ----

TEST_F(DeviceOnDisplay, UpdateIsJudgedWhenTheDeviceComesBack) {
  struct Row {
    const char* name;
    std::function<void(DeviceOnDisplay&)> afterUpload;  // when the last packet is in
    const char* box;                                    // null: no box
    const char* firmwareShown;                          // once it is back
  };
  const Row rows[] = {
      {"the device runs the image", [](DeviceOnDisplay&) {}, nullptr, "V1.2"},
      {"the device takes 8 s to start it",
       [](DeviceOnDisplay& t) { t.adapter.device()->faults.startUpMs = 8000; }, nullptr, "V1.2"},
      {"the device keeps its old version",
       [](DeviceOnDisplay& t) {
         const sim::Bytes before = {0x45, 0x3C, 0x01, 0x00, 0x56, 0x45, 0x01, 0x3C};
         t.adapter.device()->faults.replies = {sim::ReplaceAnswer(cmd::kIdentify, before)};
       },
       "Update Error: The Tempest 60A still runs V1.0 after the update, not V1.2!", "V1.0"},
      {"another device answers",
       [](DeviceOnDisplay& t) {
         t.adapter.Attach(std::make_unique<sim::EscModel>(
             sim::VersionBytes{0x56, 0x45, 0x01, 0x78}, sim::VersionBytes{0x45, 0x3C, 0x01, 0x02}));
       },
       "Update Error: After the update the device is Tempest 120A with V1.2, not Tempest 60A!", "V1.2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IdentifySample(DeviceKind::kEsc);
    window.ClearLog();
    window.boxes.clear();
    PickFirmware(u"Tempest60A_V1_2");
    presenter.Update();
    ASSERT_TRUE(window.RunUntil([this] { return shown().pauseTimer.running; }));
    row.afterUpload(*this);
    // The completion text and the pause stay as they were.
    EXPECT_EQ(Utf8(shown().statusLine.text), "ESC Firmware Save complete");
    window.RunFor(milliseconds(cmd::kUploadCompletePauseMs + 10000));
    EXPECT_EQ(Utf8(shown().firmwareLabel.text), row.firmwareShown);
    if (row.box == nullptr) {
      EXPECT_TRUE(window.boxes.empty());
      continue;
    }
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(Utf8(window.boxes[0].text), row.box);
    EXPECT_EQ(window.boxes[0].icon, MessageIcon::kNone);
    presenter.BoxClosed();
  }
}

// A device that has not come back yet gets no box, however long that
// takes; once it is back it is judged as any other.
TEST_F(DeviceOnDisplay, ADeviceThatIsNotBackYetGetsNoBox) {
  PickFirmware(u"Tempest60A_V1_2");
  presenter.Update();
  ASSERT_TRUE(window.RunUntil([this] { return shown().pauseTimer.running; }));
  adapter.Attach(nullptr);  // its power was cut as it restarted
  window.RunFor(milliseconds(60000));
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(shown().pollTimer.running);
  adapter.Attach(std::make_unique<sim::EscModel>(sim::kSampleEscHardware,
                                                 sim::VersionBytes{0x45, 0x3C, 0x01, 0x02}));
  window.RunFor(milliseconds(3 * kPollPeriodMs));
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.2");
  EXPECT_TRUE(window.boxes.empty());
}

// A Program Box image cut at a record boundary is well-formed: the format
// has no end marker. The device does not start it, and the verification
// after UPDATE says so.
// The executable's folder of the test: the shipped catalogue and images,
// with ProgramBox_V3_0.xup cut after the record that ends nearest to the
// middle of its text. Made before the presenter that reads it.
struct FolderWithACutBoxImage {
  FolderWithACutBoxImage() {
    const fs::path shipped = test::BinDir();
    fs::copy_file(shipped / "ProductData.db", scratch.Path() / "ProductData.db");
    fs::copy(shipped / "Firmware", scratch.Path() / "Firmware");
    const fs::path image = scratch.Path() / "Firmware" / "ProgramBox_V3_0.xup";
    std::ifstream in(image, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Walk the records by their two length bytes, in hex digits.
    std::size_t at = 0;
    while (at + 4 <= text.size() / 2) at += 4 + 2 * std::stoul(text.substr(at, 4), nullptr, 16);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << text.substr(0, at);
  }
  testing::ScratchDir scratch;
};

class CutBoxImage : public FolderWithACutBoxImage, public test::PresenterTest {
 public:
  CutBoxImage() : test::PresenterTest(scratch.Path()) {}
};

TEST_F(CutBoxImage, IsWrittenThenCaughtByTheVerification) {
  Start();
  IdentifySample(DeviceKind::kBox);  // Program Box running V2.3
  window.boxOpenFor.reset();
  PickFirmware(u"ProgramBox_V3_0");
  presenter.Update();
  ASSERT_TRUE(window.RunUntil([this] { return shown().box.has_value(); }));
  EXPECT_EQ(Utf8(shown().box->text),
            "Update Error: The Program Box still runs V2.3 after the update, not V3.0!");
  EXPECT_GT(adapter.device()->packetsAccepted(), 0);
}

}  // namespace
}  // namespace veltaro
