// A catalogue that fails part-way through a query after it opened, and a
// window whose toolkit keeps delivering timer ticks while a box is up: one
// box per failure, shown after the intent that met it, with what the window
// does next waiting for the box; the lamps never show green for a link the
// session does not hold identified.
#include <gtest/gtest.h>

#include "link/device_commands.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

using test::milliseconds;
using test::Utf8;

constexpr char kKey[] = "failing-key";

// A catalogue written by the sqlcipher shell under kKey into a scratch
// folder, and the window started over it.
class CatalogueFolder {
 protected:
  explicit CatalogueFolder(const std::string& sql) : key(kCatalogKeyVariable, kKey) {
    written = testing::WriteWithShell(scratch.DatabasePath(), kKey, sql);
  }
  testing::ScratchDir scratch;
  testing::EnvGuard key;
  ::testing::AssertionResult written = ::testing::AssertionSuccess();
};

// Every query that meets the 'Broken' rows fails: the model list, and both
// lookups of an identification.
class FailingCatalogue : public CatalogueFolder, public test::PresenterTest {
 public:
  FailingCatalogue()
      : CatalogueFolder(testing::CatalogWithAFailingRow()), PresenterTest(scratch.ExeDir()) {}
  void SetUp() override {
    ASSERT_TRUE(written);
    Start();
    // Lamps green only while the session holds the device identified.
    window.onEveryState = [this](const WindowState& state) {
      if (state.deviceLamp == kBitmapLampGreen) {
        EXPECT_EQ(session.linkStage(), LinkStage::kIdentified) << "green lamps over a lost link";
      }
    };
  }
  void ExpectDatabaseBox(std::size_t index) {
    ASSERT_GT(window.boxes.size(), index);
    EXPECT_EQ(Utf8(window.boxes[index].text), "Failed to open the database!");
    EXPECT_EQ(Utf8(window.boxes[index].caption), "Error");
    EXPECT_EQ(window.boxes[index].icon, MessageIcon::kError);
  }
};

// The kind switch stops timer 1 and meets the failure while filling the
// model list: the box comes while the timer is stopped, and the display
// refresh and the timer's restart follow when it is closed.
TEST_F(FailingCatalogue, AModelListIsEmptyNotShortAndTheSwitchGoesOnAfterTheBox) {
  adapter.Unplug();
  window.boxOpenFor.reset();
  window.ClearLog();
  presenter.ChooseKind(DeviceKind::kEsc);
  ASSERT_EQ(window.boxes.size(), 1u);
  ExpectDatabaseBox(0);
  EXPECT_TRUE(shown().modelCombo.entries.empty());  // not Alpha and Beta alone
  EXPECT_FALSE(shown().pollTimer.running);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select a Device");

  presenter.BoxClosed();
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");
  EXPECT_TRUE(shown().pollTimer.running);
  EXPECT_EQ(window.log, (std::vector<std::string>{
                            "poll: stop", "box: Failed to open the database! | Error | error",
                            "box closed", "device lamp: 155", "model label: None Selected",
                            "firmware label: Disconnected",
                            "status: Please Connect to Program Box + ESC", "poll: start 300"}));
}

// The identification's lookups fail. The box comes once, after the tick;
// ticks keep coming for a second while it is up and do nothing; then the
// device shows as unknown.
TEST_F(FailingCatalogue, AFailedIdentificationShowsOneBoxThenTheDeviceAsUnknown) {
  adapter.Attach(sim::MakeSampleEsc());
  presenter.ChooseKind(DeviceKind::kEsc);
  window.Settle();  // the model list's own box, closed at once
  ASSERT_EQ(window.boxes.size(), 1u);

  window.boxOpenFor = milliseconds(1000);
  bool lampGreenWhileUp = false;
  std::size_t writesWhileUp = 0;
  window.whileBoxUp = [&](const MessageBoxState&) {
    lampGreenWhileUp = shown().deviceLamp == kBitmapLampGreen;
    writesWhileUp = adapter.writes().size();
  };
  const int ticks = window.ticks;
  ASSERT_TRUE(window.RunUntil([this] { return window.boxes.size() == 2 && !shown().box; }));
  EXPECT_GE(window.ticks - ticks, 5);  // two to identify, three or more while the box was up
  ExpectDatabaseBox(1);
  EXPECT_FALSE(lampGreenWhileUp);
  EXPECT_EQ(adapter.writes().size(), writesWhileUp);  // no tick used the link meanwhile

  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  EXPECT_EQ(shown().deviceLamp, kBitmapLampGreen);
  EXPECT_EQ(Utf8(shown().modelLabel.text), "None Selected");
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "Unknown Version");
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");
  EXPECT_EQ(Utf8(session.identity().deviceModel), "");
  EXPECT_EQ(Utf8(session.identity().firmwareFile), "");

  window.RunFor(milliseconds(3000));  // identified: no more lookups, no more boxes
  EXPECT_EQ(window.boxes.size(), 2u);
}

// Devices and both lookups of an identification are sound; every firmware
// list of Alpha meets a row whose FileName cannot be computed.
std::string CatalogWithAFailingFirmwareList() {
  return "CREATE TABLE DeviceList(DeviceModel TEXT, DeviceType INTEGER, HWVER_BYTE0 INTEGER,"
         " HWVER_BYTE1 INTEGER, HWVER_BYTE2 INTEGER, HWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n"
         "CREATE TABLE Firmware(Name TEXT, File TEXT, Model TEXT, B0 INTEGER, B1 INTEGER, B2 INTEGER,"
         " B3 INTEGER, En INTEGER);\n"
         "CREATE VIEW FirmwareList AS SELECT Name AS FirmwareName, CASE WHEN Name='Broken' THEN"
         " abs(-9223372036854775808) ELSE File END AS FileName, Model AS DeviceModel, B0 AS SWVER_BYTE0,"
         " B1 AS SWVER_BYTE1, B2 AS SWVER_BYTE2, B3 AS SWVER_BYTE3, En AS EnableFlag FROM Firmware;\n"
         "INSERT INTO DeviceList VALUES('Alpha',1,1,2,3,4,1);\n"
         "INSERT INTO Firmware VALUES('A1','Alpha_1','Alpha',5,6,7,8,1),"
         "('Broken','Alpha_X','Alpha',9,9,9,9,1);\n";
}

class FailingFirmwareList : public CatalogueFolder, public test::PresenterTest {
 public:
  FailingFirmwareList()
      : CatalogueFolder(CatalogWithAFailingFirmwareList()), PresenterTest(scratch.ExeDir()) {}
  void SetUp() override {
    ASSERT_TRUE(written);
    Start();
    window.onEveryState = [this](const WindowState& state) {
      if (state.deviceLamp == kBitmapLampGreen || state.adapterLamp == kBitmapLampGreen) {
        EXPECT_NE(session.linkStage(), LinkStage::kClosed) << "green lamps over a closed link";
      }
      if (state.deviceLamp == kBitmapLampGreen) {
        EXPECT_EQ(session.linkStage(), LinkStage::kIdentified) << "green lamps over a lost link";
      }
    };
    adapter.Attach(std::make_unique<sim::EscModel>(sim::VersionBytes{1, 2, 3, 4},
                                                   sim::VersionBytes{5, 6, 7, 8}));
  }
};

// The refresh after an identification meets the failure while filling the
// firmware list. Its box comes after the tick, with the rest of the refresh
// (lamps, firmware label, status) waiting for it. The adapter is pulled
// while the box is up and ticks keep coming: none runs, so no later refresh
// can be overtaken by an earlier one; the next tick after the box finds the
// link gone and the lamps turn red and stay red.
TEST_F(FailingFirmwareList, ABoxDuringARefreshAndALinkLostBehindIt) {
  presenter.ChooseKind(DeviceKind::kEsc);
  ASSERT_EQ(test::Entries(shown().modelCombo), std::vector<std::string>{"Alpha"});
  window.boxOpenFor.reset();
  ASSERT_TRUE(window.RunUntil([this] { return shown().box.has_value(); }));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].text), "Failed to open the database!");
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  // Drawn so far: the model chosen and the list emptied, nothing after.
  EXPECT_EQ(Utf8(shown().modelCombo.SelectedText()), "Alpha");
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Alpha");
  EXPECT_TRUE(shown().firmwareCombo.entries.empty());
  EXPECT_EQ(shown().deviceLamp, kBitmapLampRed);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");

  adapter.Unplug();
  const int ticks = window.ticks;
  window.RunFor(milliseconds(1000));
  EXPECT_GE(window.ticks - ticks, 3);
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);  // no tick ran

  presenter.BoxClosed();  // the refresh ends as it began: the device identified
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "A1");
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");
  window.boxOpenFor = milliseconds(0);
  window.RunFor(milliseconds(2000));
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
  EXPECT_EQ(shown().adapterLamp, kBitmapLampRed);
  EXPECT_EQ(shown().deviceLamp, kBitmapLampRed);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");
  EXPECT_EQ(window.boxes.size(), 1u);
}

// SELECT of a model whose list fails: the list is empty, not short.
TEST_F(FailingFirmwareList, AFirmwareListIsEmptyNotShort) {
  adapter.Unplug();
  presenter.ChooseKind(DeviceKind::kEsc);
  PickModel(u"Alpha");
  presenter.Select();
  window.Settle();
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Alpha");
  EXPECT_TRUE(shown().firmwareCombo.entries.empty());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].caption), "Error");
}

}  // namespace
}  // namespace veltaro
