#include <cstdlib>

#include "feed/feed_store.h"

namespace veltaro::feed {

// $XDG_DATA_HOME/veltaro-pclink when that is set to an absolute path (the
// XDG base directory rule: a relative one is ignored), else
// ~/.local/share/veltaro-pclink.
std::filesystem::path UserDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / "veltaro-pclink";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "veltaro-pclink";
  }
  return {};
}

}  // namespace veltaro::feed
