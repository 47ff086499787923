// "Open image file…" through the presenter on the virtual clock: an image
// file the operator has, refused before the link is touched unless it is
// an image of the device's kind that the catalogue lists for the identified
// model and that reads in full; written and then verified by the device's
// next identification, with a box when that finds another software version
// or no device at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/device_models.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"
#include "core/supervision_timing.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using test::milliseconds;
using test::Utf8;

class ImageFile : public test::PresenterTest {
 protected:
  void SetUp() override {
    Start();
    IdentifySample(DeviceKind::kEsc);
    PickFirmware(u"Tempest60A_V1_0");  // the selected entry must play no part
    window.boxOpenFor.reset();  // the test closes each box
    window.ClearLog();
  }

  // The shipped image `shipped` as the operator's file `name`, cut to its
  // first `keep` bytes when given.
  fs::path Copy(const std::string& shipped, const std::u8string& name,
                std::optional<std::size_t> keep = std::nullopt) {
    std::ifstream in(exeDir / "Firmware" / shipped, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << shipped;
    if (keep) bytes.resize(*keep);
    const fs::path path = folder.Path() / fs::path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  void RunUpload() {
    ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }))
        << "the upload did not end";
  }

  VersionBytes DeviceSoftware() {
    return static_cast<sim::EscModel*>(adapter.device())->software();
  }

  testing::ScratchDir folder;
};

struct Refusal {
  const char* shipped;     // the shipped image the operator's file copies
  const char8_t* name;     // the operator's file
  std::optional<std::size_t> keep;
  const char* box;
};

TEST_F(ImageFile, RefusedBeforeTheLinkIsTouchedWhilePollingGoesOn) {
  const Refusal cases[] = {
      {"Tempest60A_V1_1.eup", u8"Tempest60A_V1_1.xup", {},
       "Update Error: Tempest60A_V1_1.xup is not an ESC firmware file (.eup)!"},
      {"Tempest60A_V1_1.eup", u8"Tempest60A_V1_1", {},
       "Update Error: Tempest60A_V1_1 is not an ESC firmware file (.eup)!"},
      {"DriftPro80A_V2_1.eup", u8"DriftPro80A_V2_1.eup", {},
       "Update Error: DriftPro80A_V2_1.eup is firmware for Drift Pro 80A, not for Tempest 60A!"},
      {"Tempest60A_V1_1.eup", u8"Mein Flügel.eup", {},
       "Update Error: The catalogue does not list Mein Flügel.eup for Tempest 60A!"},
      // Cut in the middle of a record: the whole file is checked first.
      {"Tempest60A_V1_1.eup", u8"Tempest60A_V1_2.eup", 20000, "Update Error: Update file format error!"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.box);
    const fs::path image = Copy(c.shipped, c.name, c.keep);
    const std::size_t writes = adapter.writes().size();
    const int jobs = window.jobs;
    presenter.UpdateFromFile(image);
    window.Settle();
    ASSERT_TRUE(shown().box);
    EXPECT_EQ(Utf8(shown().box->text), c.box);
    EXPECT_EQ(Utf8(shown().box->caption), "Veltaro Racing PC Link");
    EXPECT_EQ(shown().box->icon, MessageIcon::kError);
    EXPECT_TRUE(shown().pollTimer.running);
    EXPECT_EQ(window.jobs, jobs);
    EXPECT_EQ(adapter.writes().size(), writes);
    presenter.BoxClosed();
    EXPECT_FALSE(presenter.uploadRunning());
    fs::remove(image);
  }
  // A file that is not there, and an image chosen without a device.
  presenter.UpdateFromFile(folder.Path() / "Tempest60A_V1_1.eup");
  window.Settle();
  ASSERT_TRUE(shown().box);
  EXPECT_EQ(Utf8(shown().box->text), "The firmware file does not exist!");
  presenter.BoxClosed();
  adapter.Unplug();
  window.RunFor(milliseconds(1000));
  presenter.UpdateFromFile(Copy("Tempest60A_V1_1.eup", u8"Tempest60A_V1_1.eup"));
  window.Settle();
  ASSERT_TRUE(shown().box);
  EXPECT_EQ(Utf8(shown().box->text), "ESC Connection Error!");
  presenter.BoxClosed();
  EXPECT_EQ(window.jobs, 0);
}

TEST_F(ImageFile, AListedImageIsWrittenAndVerifiedWithoutABox) {
  presenter.UpdateFromFile(Copy("Tempest60A_V1_1.eup", u8"Tempest60A_V1_1.eup"));
  RunUpload();
  EXPECT_EQ(window.jobs, 1);
  EXPECT_EQ(Utf8(window.statusTexts.back()), "ESC Firmware Save complete");
  EXPECT_EQ(DeviceSoftware(), (VersionBytes{0x45, 0x3C, 0x01, 0x01}));
  window.RunFor(milliseconds(20 * kPollPeriodMs));
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.1");
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(shown().pollTimer.running);
}

TEST_F(ImageFile, AnotherVersionAfterTheUploadIsShownThenBoxed) {
  // The file bears V1.1's name and holds V1.2: the device comes back with
  // V1.2, which the window shows before it says so in a box.
  presenter.UpdateFromFile(Copy("Tempest60A_V1_2.eup", u8"Tempest60A_V1_1.eup"));
  ASSERT_TRUE(window.RunUntil([this] { return shown().box.has_value(); }));
  EXPECT_EQ(Utf8(shown().box->text), "Update Error: The Tempest 60A runs V1.2 after the update, not V1.1!");
  EXPECT_EQ(shown().box->icon, MessageIcon::kNone);
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.2");
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");
  EXPECT_FALSE(presenter.uploadRunning());
  presenter.BoxClosed();
  window.RunFor(milliseconds(3000));
  EXPECT_EQ(window.boxes.size(), 1u);  // said once
}

// The adapter's red lamp says the device is not there; no box says it too.
TEST_F(ImageFile, ADeviceThatDoesNotComeBackGetsNoBox) {
  presenter.UpdateFromFile(Copy("Tempest60A_V1_1.eup", u8"Tempest60A_V1_1.eup"));
  ASSERT_TRUE(window.RunUntil([this] { return shown().pauseTimer.running; }));
  adapter.Unplug();
  RunUpload();
  window.RunFor(milliseconds(60000));
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(shown().adapterLamp, kBitmapLampRed);
  EXPECT_TRUE(shown().pollTimer.running);
}

TEST_F(ImageFile, AKindSwitchDropsTheVerification) {
  presenter.UpdateFromFile(Copy("Tempest60A_V1_2.eup", u8"Tempest60A_V1_1.eup"));
  RunUpload();
  presenter.ChooseKind(DeviceKind::kBox);
  presenter.ChooseKind(DeviceKind::kEsc);
  window.RunFor(milliseconds(20 * kPollPeriodMs));
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.2");
  EXPECT_TRUE(window.boxes.empty());
}

}  // namespace
}  // namespace veltaro
