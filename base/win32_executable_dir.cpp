// The executable's folder and name on Windows, from the module's own path
// in UTF-16, so that a folder name in any script reaches the catalogue and
// the Firmware folder intact.
#include <windows.h>

#include <algorithm>

#include "base/executable_dir.h"

namespace veltaro {
namespace {

// The most a path may hold with the long-path prefix, in UTF-16 units.
constexpr DWORD kMaxPathUnits = 32768;

std::filesystem::path ExecutablePath() {
  // MAX_PATH first; a longer path (long-path support, a deep folder) is
  // truncated, which the call reports by filling the whole buffer, so try
  // again with twice the room.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kMaxPathUnits) return {};
    path.resize(std::min<std::size_t>(path.size() * 2, kMaxPathUnits));
  }
}

}  // namespace

std::filesystem::path ExecutableDirectory() {
  const std::filesystem::path path = ExecutablePath();
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path();
}

std::u16string ExecutableName() {
  const std::wstring stem = ExecutablePath().stem().native();
  return std::u16string(stem.begin(), stem.end());
}

}  // namespace veltaro
