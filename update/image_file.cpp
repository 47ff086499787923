#include "update/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "link/text.h"

namespace veltaro {
namespace {

constexpr char16_t kFirmwareFolder[] = u"Firmware/";

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> FirmwareImagePath(std::u16string_view exeDir,
                                             std::u16string_view fileName,
                                             std::u16string_view extension) {
  if (!IsPlainFileName(fileName)) return std::nullopt;
  std::u16string path(exeDir);
  path += kFirmwareFolder;
  path += fileName;
  path += extension;
  return ToUtf8(path);
}

bool ImageFileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

ImageReadResult ReadImageFile(const std::string& path, std::string& contents) {
  contents.clear();
  int raw = -1;
  do {
    raw = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const FileDescriptor fd(raw);
  if (fd.get() < 0) return ImageReadResult::kCannotOpen;

  // A shared lock fails while another program holds an exclusive one, which
  // is how a well-behaved writer marks a file it is writing. The lock is
  // advisory: a program that writes without locking is not kept out, and
  // the image checks then catch what a half-written file looks like.
  // The lock ends when the descriptor is closed.
  if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return ImageReadResult::kCannotOpen;

  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return ImageReadResult::kOk;
    } else if (errno != EINTR) {
      contents.clear();  // a folder (EISDIR) or a read error
      return ImageReadResult::kCannotOpen;
    }
  }
}

}  // namespace veltaro
