// The controller with a catalogue that fails part-way through a query after
// it opened. Folders whose names are not UTF-8 are POSIX's and tested in
// posix_catalogue_paths_test.cpp.
#include <gtest/gtest.h>

#include "tests/catalogue/catalogue_fixture.h"
#include "tests/controller/controller_fixture.h"

namespace veltaro {
namespace {

// After the catalogue opened, a query fails part-way: the window shows the
// box for an unreadable catalogue, and no half list.
class FailingCatalogue : public test::ControllerTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteWithShell(scratch.DatabasePath(), "failing-key", testing::CatalogWithAFailingRow()));
    controller.exeDir = scratch.ExeDir();
    ASSERT_EQ(controller.db.OpenProductDatabase(controller.exeDir, "failing-key"), CatalogOpenResult::kOk);
  }
  void ExpectOneErrorBox() {
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, u"Failed to open the database!");
    EXPECT_EQ(view.messages[0].caption, u"Error");
    EXPECT_EQ(view.messages[0].icon, MessageIcon::kError);
  }

  testing::ScratchDir scratch;
};

TEST_F(FailingCatalogue, AModelListIsEmptyNotShortAndTheErrorBoxShows) {
  controller.OnEscRadio();
  EXPECT_EQ(view.ComboCount(kModelCombo), 0);  // not Alpha and Beta alone
  ExpectOneErrorBox();
}

TEST_F(FailingCatalogue, AFirmwareListIsEmptyNotShort) {
  controller.FillFirmwareList(u"Alpha");
  EXPECT_EQ(view.ComboCount(kFirmwareCombo), 0);
  ExpectOneErrorBox();
}

TEST_F(FailingCatalogue, IdentificationTakesNothingFromAFailedLookup) {
  adapter.Attach(sim::MakeSampleEsc());
  controller.OnEscRadio();
  view.messages.clear();  // the model list's own box
  controller.PollLink();
  controller.PollLink();
  EXPECT_EQ(controller.linkStage.load(), kStageIdentified);
  EXPECT_EQ(controller.deviceModel, u"");
  EXPECT_EQ(controller.firmwareName, u"Unknown Version");
  EXPECT_EQ(controller.firmwareFile, u"");
  ExpectOneErrorBox();
}

}  // namespace
}  // namespace veltaro
