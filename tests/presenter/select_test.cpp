// SELECT through the presenter on the virtual clock: the model picked in
// the list counts only once SELECT is pressed, and its firmware is listed
// with or without a device. UPDATE is tested in window_upload_test.cpp.
#include <gtest/gtest.h>

#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

using test::Entries;
using test::Utf8;
using Strings = std::vector<std::string>;

class Select : public test::PresenterTest {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(Select, WithoutAModelChangesNothing) {
  adapter.Unplug();
  presenter.ChooseKind(DeviceKind::kEsc);
  const WindowState before = shown();
  presenter.Select();
  EXPECT_EQ(shown(), before);
}

TEST_F(Select, ListsAnyModelsFirmwareWithoutADevice) {
  adapter.Attach(sim::MakeSampleEsc());
  adapter.Unplug();
  presenter.ChooseKind(DeviceKind::kEsc);
  const WindowState before = shown();

  PickModel(u"Crawler's 30A");
  presenter.Select();
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Crawler's 30A");
  EXPECT_EQ(Entries(shown().firmwareCombo),
            (Strings{"Crawlers30A_V1_0", "Crawlers30A_V1_1", "Crawlers30A_V1_2"}));
  EXPECT_EQ(shown().firmwareCombo.selected, kNoSelection);  // nothing identified yet
  // Neither the lamps, the status line nor the link are touched.
  EXPECT_EQ(shown().adapterLamp, before.adapterLamp);
  EXPECT_EQ(shown().deviceLamp, before.deviceLamp);
  EXPECT_EQ(shown().firmwareLabel, before.firmwareLabel);
  EXPECT_EQ(shown().statusLine, before.statusLine);
  EXPECT_EQ(backend.openCalls, 0);

  // Identified once, then gone: the running file is still preselected.
  adapter.Plug();
  presenter.Tick();
  presenter.Tick();
  adapter.Unplug();
  presenter.Tick();
  ASSERT_EQ(session.linkStage(), LinkStage::kClosed);
  struct Case {
    std::u16string model;
    std::size_t files;
    std::string preselected;
  };
  for (const Case& c : {Case{u"Crawler's 30A", 3, ""}, Case{u"Tempest 60A", 4, "Tempest60A_V1_0"}}) {
    PickModel(c.model);
    presenter.Select();
    EXPECT_EQ(Utf8(shown().modelLabel.text), Utf8(c.model));
    EXPECT_EQ(shown().firmwareCombo.entries.size(), c.files);
    EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), c.preselected);
  }
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");
}

TEST_F(Select, PickingEntriesChangesNothingUntilItIsPressed) {
  IdentifySample(DeviceKind::kEsc);
  const Strings firmware = Entries(shown().firmwareCombo);
  PickModel(u"Drift Pro 80A");
  PickFirmware(u"Tempest60A_V1_1");
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Tempest 60A");
  EXPECT_EQ(Utf8(shown().firmwareLabel.text), "V1.0");
  EXPECT_EQ(Entries(shown().firmwareCombo), firmware);
  EXPECT_EQ(Utf8(shown().firmwareCombo.SelectedText()), "Tempest60A_V1_1");

  presenter.Select();  // now the picked model counts
  EXPECT_EQ(Utf8(shown().modelLabel.text), "Drift Pro 80A");
  EXPECT_EQ(Entries(shown().firmwareCombo),
            (Strings{"DriftPro80A_V2_0", "DriftPro80A_V2_1", "DriftPro80A_V2_2_Beta"}));
}

}  // namespace
}  // namespace veltaro
