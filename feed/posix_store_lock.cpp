#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "feed/store_lock.h"

namespace veltaro::feed {

// flock belongs to the open file description, so two threads of one
// program that each open the file exclude each other as two programs do,
// and the lock goes with the descriptor when a program ends however it ends.
StoreLock::StoreLock(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = strerror(errno);
    return;
  }
  handle_ = fd;
  int status = 0;
  do {
    status = ::flock(fd, LOCK_EX);
  } while (status != 0 && errno == EINTR);
  if (status != 0) {
    error_ = strerror(errno);
    return;
  }
  held_ = true;
}

StoreLock::~StoreLock() {
  // Closing the descriptor releases the lock.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace veltaro::feed
