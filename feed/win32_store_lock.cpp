#include <windows.h>

#include "base/os_error.h"
#include "feed/store_lock.h"

namespace veltaro::feed {

// LockFileEx belongs to the handle, so two threads of one program that each
// open the file exclude each other as two programs do; the system drops the
// lock with the handle when a program ends however it ends. The file is
// shared for reading and writing so that every installer can open it and
// wait on the lock rather than fail to open it.
StoreLock::StoreLock(const std::filesystem::path& file) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = OsErrorText(static_cast<int>(::GetLastError()));
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  OVERLAPPED whole{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    error_ = OsErrorText(static_cast<int>(::GetLastError()));
    return;
  }
  held_ = true;
}

StoreLock::~StoreLock() {
  if (handle_ == -1) return;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (held_) {
    OVERLAPPED whole{};
    ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  }
  ::CloseHandle(handle);
}

}  // namespace veltaro::feed
