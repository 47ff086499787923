// The window in a folder whose name is not UTF-8: legal on Linux, not on
// Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;

// The shipped catalogue and Firmware folder copied into a folder whose name
// holds the byte 0xFF (legal on Linux, not UTF-8, lost by any trip through
// UTF-16).
class Copied {
 protected:
  Copied() {
    fs::create_directory(folder);
    fs::copy_file(fs::path(test::BinDir()) / "ProductData.db", folder / "ProductData.db");
    fs::copy(fs::path(test::BinDir()) / "Firmware", folder / "Firmware");
  }
  testing::ScratchDir scratch;
  const fs::path folder = scratch.Path() / "pc\xFFlink";
};

class NonUtf8Folder : public Copied, public test::PresenterTest {
 public:
  NonUtf8Folder() : PresenterTest(folder) {}
};

TEST_F(NonUtf8Folder, TheCatalogueOpensAndAnImageIsReadAndSent) {
  ASSERT_TRUE(presenter.Start());
  IdentifySample(DeviceKind::kEsc);
  EXPECT_EQ(test::Utf8(session.identity().deviceModel), "Tempest 60A");
  PickFirmware(u"Tempest60A_V1_2");
  presenter.Update();
  ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }));
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(test::Utf8(window.statusTexts.back()), "ESC Firmware Save complete");
  presenter.Tick();
  EXPECT_EQ(test::Utf8(shown().firmwareLabel.text), "V1.2");
}

}  // namespace
}  // namespace veltaro
