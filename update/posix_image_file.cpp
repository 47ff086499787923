// Image files on Linux: native byte paths, descriptors owned by UniqueFd.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"
#include "update/image_file.h"

namespace veltaro {

bool ImageFileExists(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

ImageReadResult ReadImageFile(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string& contents) {
  contents.clear();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer; the descriptor is then checked to be a regular file before a
  // byte is read (on the open descriptor, so nothing can be swapped in
  // between). O_NOCTTY: a terminal named like an image never becomes ours.
  UniqueFd fd;
  do {
    fd.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  } while (!fd && errno == EINTR);
  if (!fd) return ImageReadResult::kCannotOpen;

  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return ImageReadResult::kCannotOpen;
  if (!S_ISREG(info.st_mode)) return ImageReadResult::kNotRegular;
  if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    return ImageReadResult::kTooLarge;
  }

  // A shared lock fails while another program holds an exclusive one, which
  // is how a well-behaved writer marks a file it is writing. The lock is
  // advisory: a program that writes without locking is not kept out, and
  // the image checks then catch what a half-written file looks like.
  // The lock ends when the descriptor is closed.
  if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return ImageReadResult::kCannotOpen;

  // The size may change while we read; the cap holds whatever it does.
  contents.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), maxBytes));
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      if (static_cast<std::size_t>(n) > maxBytes - contents.size()) {
        contents.clear();
        return ImageReadResult::kTooLarge;
      }
      contents.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return ImageReadResult::kOk;
    } else if (errno != EINTR) {
      contents.clear();
      return ImageReadResult::kCannotOpen;
    }
  }
}

}  // namespace veltaro
