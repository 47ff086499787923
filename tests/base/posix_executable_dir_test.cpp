// The executable's folder on Linux, also when its name is not UTF-8.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/executable_dir.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;

// A new folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = fs::temp_directory_path() / ("base_test." + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ~ScratchDir() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

fs::path BinDir() {
  const char* dir = std::getenv("VELTARO_BIN_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(VELTARO_DEFAULT_BIN_DIR);
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) {
  EXPECT_EQ(ExecutableDirectory(), fs::canonical("/proc/self/exe").parent_path());
}

// The command-line tool copied into the 0xFF folder finds its catalogue
// there: ExecutableDirectory keeps the byte.
TEST(ExecutableDirectory, AProgramInAFolderThatIsNotUtf8FindsItsCatalogue) {
  ScratchDir scratch;
  const fs::path folder = scratch.Path() / "pc\xFFlink";
  fs::create_directory(folder);
  fs::copy_file(VELTARO_CLI_PATH, folder / "veltaro-link");
  fs::copy_file(BinDir() / "ProductData.db", folder / "ProductData.db");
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
