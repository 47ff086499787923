// The catalogue file on Windows: UTF-16 paths into the W functions.
#include <windows.h>

#include "catalogue/database_file.h"

namespace veltaro {

bool IsRegularDatabaseFile(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

namespace {

// The system's full path name: relative parts resolved against the current
// folder, a share (\\server\share\...) and the \\?\ forms kept as they are.
// (std::filesystem::absolute of this compiler puts a drive before a share.)
std::wstring FullPathName(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // too small: the length needed, terminator included
  }
  return path;
}

}  // namespace

std::string DatabaseUriPath(const std::filesystem::path& path) {
  const std::wstring native = FullPathName(path.native());
  const std::u16string text =
      WindowsUriPath(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  if (text.empty()) return {};
  // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD
  // instead of failing the conversion.
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace veltaro
