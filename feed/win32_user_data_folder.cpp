#include <windows.h>

#include <string>

#include "feed/feed_store.h"

namespace veltaro::feed {

// %LOCALAPPDATA%\Veltaro Racing\PC Link, read as UTF-16 so that a user
// name in any script reaches the path intact.
std::filesystem::path UserDataFolder() {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size it needs, with its terminator
  }
  const std::filesystem::path folder(value);
  if (!folder.is_absolute()) return {};
  return folder / L"Veltaro Racing" / L"PC Link";
}

}  // namespace veltaro::feed
