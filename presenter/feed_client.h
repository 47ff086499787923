// The window's "Check for firmware updates…" item as the presenter sees it:
// a check and an install that run on the job runner and come back as what
// to say. presenter/release_feed/ implements it over the feed library; a
// front end without a feed (the browser page) passes none, and its window
// has no such item.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace veltaro {

struct FeedAnswer {
  enum class Kind {
    kNewer,      // a newer set suits this program: `text` asks whether to install it
    kInstalled,  // installed: `folder` holds its catalogue and Firmware folder; `text` says so
    kUpToDate,   // nothing newer, and no fault: `text` says so
    kFault,      // refused, failed or impossible: `text` says why; the set in use stays
    kStopped,    // stopped by the caller: nothing to say
  };
  Kind kind = Kind::kStopped;
  std::u16string text;
  std::filesystem::path folder;
};

class FeedClient {
 public:
  virtual ~FeedClient() = default;
  // Reads the feed (its description and what the newer set changes);
  // installs nothing. On the job runner; `keepGoing` is asked as data
  // arrives, and false stops.
  virtual FeedAnswer Check(const std::function<bool()>& keepGoing) = 0;
  // Downloads, verifies and installs the newer set. On the job runner;
  // `progress` gets the whole percentage of the set received as data
  // arrives (the same one again, too), and false stops (nothing is
  // installed then).
  virtual FeedAnswer Install(const std::function<bool(int percent)>& progress) = 0;
  // On the UI thread, once the session reads the set installed last: the
  // next check compares with it.
  virtual void NowInUse(const std::filesystem::path& folder) = 0;
};

// The status line while the feed is read, and while a set downloads.
inline constexpr char16_t kFeedCheckingText[] = u"Checking for firmware updates\u2026";
std::u16string FeedDownloadText(int percent);

}  // namespace veltaro
