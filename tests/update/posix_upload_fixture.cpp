// The upload fixture's POSIX pieces: a writer that holds its file under an
// exclusive flock, and the things at an image's path that are not regular
// files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "tests/update/upload_fixture.h"

namespace veltaro::test {
namespace fs = std::filesystem;

std::shared_ptr<void> OpenAsWriter(const fs::path& path) {
  auto fd = std::make_shared<UniqueFd>(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!*fd || flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  return fd;
}

std::vector<NonRegularImage> NonRegularImages() {
  return {
      // Its open would wait for a writer for ever.
      {"a FIFO of that name",
       [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }},
      // Read without end.
      {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
  };
}

}  // namespace veltaro::test
