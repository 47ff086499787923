// The store's lock: one installer at a time, across programs and across
// threads of one program. Held from construction to destruction; a lock
// that could not be taken says why. Internal to the feed library; one
// implementation per platform (posix_store_lock.cpp: flock on the lock
// file; win32_store_lock.cpp: an exclusive handle on it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace veltaro::feed {

class StoreLock {
 public:
  // Waits until the lock on `file` (made when missing) is held.
  explicit StoreLock(const std::filesystem::path& file);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool held() const { return held_; }
  // The system's words when the lock could not be taken.
  const std::string& error() const { return error_; }

 private:
  std::intptr_t handle_ = -1;
  bool held_ = false;
  std::string error_;
};

}  // namespace veltaro::feed
