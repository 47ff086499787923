// The file helpers of tests/cli/child_process.h that the feed tests use,
// for Windows (child_process.cpp starts POSIX processes and is not built
// there).
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/cli/child_process.h"

namespace veltaro::cli::testing {

std::filesystem::path TempDir() {
  static int counter = 0;
  for (;;) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("veltaro-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    if (std::filesystem::create_directories(dir)) return dir;
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace veltaro::cli::testing
