// The window and the command-line tool in a folder whose name is not UTF-8:
// legal on Linux, not on Windows.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/executable_dir.h"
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

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) {
  EXPECT_EQ(ExecutableDirectory(), fs::canonical("/proc/self/exe").parent_path());
}

// The command-line tool copied into the 0xFF folder finds its catalogue
// there: ExecutableDirectory keeps the byte.
TEST(ExecutableDirectory, AProgramInAFolderThatIsNotUtf8FindsItsCatalogue) {
  testing::ScratchDir scratch;
  const fs::path folder = scratch.Path() / "pc\xFFlink";
  fs::create_directory(folder);
  fs::copy_file(VELTARO_CLI_PATH, folder / "veltaro-link");
  fs::copy_file(fs::path(test::BinDir()) / "ProductData.db", folder / "ProductData.db");
  // The folder comes from mkdtemp and our own name: no quote inside.
  FILE* tool = popen(("'" + (folder / "veltaro-link").string() + "' models esc 2>&1").c_str(), "r");
  ASSERT_NE(tool, nullptr);
  std::string output;
  char buffer[256];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, tool)) output.append(buffer, n);
  const int status = pclose(tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("Tempest 60A"), std::string::npos) << output;
}

}  // namespace
}  // namespace veltaro
