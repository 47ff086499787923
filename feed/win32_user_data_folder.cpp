#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "feed/feed_store.h"

namespace veltaro::feed {

// %LOCALAPPDATA%\Veltaro Racing\PC Link: the local (not roaming) part of
// the profile, as downloaded data that can be fetched again belongs there.
// The shell names the folder; the variable is the fallback when it cannot.
std::filesystem::path UserDataFolder() {
  std::filesystem::path local;
  PWSTR path = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)) &&
      path != nullptr && path[0] != L'\0') {
    local = path;
  }
  CoTaskMemFree(path);
  if (local.empty()) {
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size > 1) {
      std::wstring value(size, L'\0');
      const DWORD written = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
      value.resize(written);
      local = value;
    }
  }
  if (local.empty() || !local.is_absolute()) return {};
  return local / L"Veltaro Racing" / L"PC Link";
}

}  // namespace veltaro::feed
