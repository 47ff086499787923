// What the main window says about the release feed: the question before a
// newer set is installed, and the box of every outcome of a check or an
// install. Shared by every front end through the presenter.
#pragma once

#include <string>

#include "feed/feed_service.h"

namespace veltaro {

// The status line while the feed is read, and while a set downloads.
inline constexpr char16_t kFeedCheckingText[] = u"Checking for firmware updates\u2026";
std::u16string FeedDownloadText(int percent);

// The question for kNewerAvailable: the set offered, what it changes per
// model, and whether to install it.
std::u16string FeedQuestionText(const feed::FeedReport& report);

// The box for every other outcome, once the check or the install is over;
// empty for kStopped (the window is going: nothing to say).
std::u16string FeedOutcomeText(const feed::FeedReport& report);

}  // namespace veltaro
