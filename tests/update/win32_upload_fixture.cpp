// The upload fixture's Windows pieces: a writer that holds its file open for
// writing, sharing it as programs that write files usually do.
#include <windows.h>

#include "base/unique_handle.h"
#include "tests/update/upload_fixture.h"

namespace veltaro::test {
namespace fs = std::filesystem;

std::shared_ptr<void> OpenAsWriter(const fs::path& path) {
  auto handle = std::make_shared<UniqueHandle>(
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!*handle) return nullptr;
  return handle;
}

std::vector<NonRegularImage> NonRegularImages() { return {}; }

}  // namespace veltaro::test
