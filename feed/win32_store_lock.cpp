#include <windows.h>

#include "feed/store_lock.h"

namespace veltaro::feed {
namespace {

std::string SystemWords(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

}  // namespace

// LockFileEx belongs to the handle, so two threads of one program that
// each open the file exclude each other as two programs do, and Windows
// drops the lock with the handle when a program ends however it ends. The
// file is shared for reading and writing: the lock, not the sharing mode,
// keeps installers apart, and a second one waits instead of failing.
StoreLock::StoreLock(const std::filesystem::path& file) {
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = SystemWords(GetLastError());
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  OVERLAPPED at{};
  // The first byte of the file, exclusively; blocks until it is free.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    error_ = SystemWords(GetLastError());
    return;
  }
  held_ = true;
}

StoreLock::~StoreLock() {
  if (handle_ == -1) return;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (held_) {
    OVERLAPPED at{};
    UnlockFileEx(handle, 0, 1, 0, &at);
  }
  CloseHandle(handle);
}

}  // namespace veltaro::feed
