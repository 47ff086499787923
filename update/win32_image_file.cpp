// Image files on Windows: UTF-16 paths straight into the W functions,
// handles owned by UniqueHandle.
#include <windows.h>

#include <cstdint>

#include "base/unique_handle.h"
#include "update/image_file.h"

namespace veltaro {

namespace {

// Whether the name a file has on disk is the path's last component to the
// letter. Windows finds "tempest60a_v1_1.eup" under "Tempest60A_V1_1.eup",
// where Linux would not: a catalogue name must not open the image of
// another name that differs only in letter case, on either system.
// False only when the file's name on disk differs (a device, which has no
// such name, passes here and is judged by its type).
bool NameOnDiskIs(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  return path.filename().wstring() == found.cFileName;
}

}  // namespace

bool ImageFileExists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && NameOnDiskIs(path);
}

ImageReadResult ReadImageFile(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string& contents) {
  contents.clear();
  // Share mode FILE_SHARE_READ only: the open fails while another program
  // has the file open for writing, and no program can open it for writing
  // while we read. Unlike a lock on Linux this is enforced by the system.
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // A folder cannot be opened without backup semantics; say what it is.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return ImageReadResult::kNotRegular;
    }
    return ImageReadResult::kCannotOpen;
  }

  // A reserved device name ("COM1.eup", "NUL.xup") or a pipe opens as
  // something else than a disk file; such things are never read. The
  // checks run on the open handle, so nothing can be swapped in between.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return ImageReadResult::kNotRegular;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return ImageReadResult::kCannotOpen;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ImageReadResult::kNotRegular;
  if (!NameOnDiskIs(path)) return ImageReadResult::kCannotOpen;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return ImageReadResult::kTooLarge;

  // No other program can write the file now, but the cap holds regardless.
  contents.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      contents.clear();
      return ImageReadResult::kCannotOpen;
    }
    if (n == 0) return ImageReadResult::kOk;
    if (n > maxBytes - contents.size()) {
      contents.clear();
      return ImageReadResult::kTooLarge;
    }
    contents.append(buffer, n);
  }
}

}  // namespace veltaro
