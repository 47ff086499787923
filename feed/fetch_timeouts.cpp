// The fetchers' time limits, shortened by a test-only setting.
#include <cstdlib>

#include "feed/feed_fetcher.h"

namespace veltaro::feed {

int FeedTimeoutSeconds(int normal) {
  const char* value = std::getenv(kFeedTimeoutVariable);
  if (value == nullptr || *value == '\0') return normal;
  char* end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  if (*end != '\0' || seconds < 1 || seconds > normal) return normal;
  return static_cast<int>(seconds);
}

}  // namespace veltaro::feed
