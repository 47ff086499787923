// The one owner of a Win32 HANDLE: closes it when it goes out of scope,
// moves but never copies. Both INVALID_HANDLE_VALUE (what CreateFileW
// returns on failure) and null (what CreateEventW returns on failure) stand
// for "no handle", so the result of either call can be taken as it comes.
#pragma once

#include <windows.h>

#include <utility>

namespace veltaro {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(Normalise(handle)) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  // Null when there is no handle.
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Hands the handle over without closing it; null when there was none.
  HANDLE release() { return std::exchange(handle_, nullptr); }
  // Closes the held handle and takes `handle`.
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = Normalise(handle);
  }

 private:
  static HANDLE Normalise(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

  HANDLE handle_ = nullptr;
};

}  // namespace veltaro
