// The upload fixture's browser pieces. The browser has no file locks, so no
// writer can keep a reader out (the cases that need one are left out of the
// browser build), and no FIFOs; an endless device it does have.
#include "tests/update/upload_fixture.h"

namespace veltaro::test {
namespace fs = std::filesystem;

std::shared_ptr<void> OpenAsWriter(const fs::path&) { return nullptr; }

std::vector<NonRegularImage> NonRegularImages() {
  return {
      {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
  };
}

}  // namespace veltaro::test
