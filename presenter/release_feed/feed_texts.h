// What the main window says about the release feed: the question before a
// newer set is installed, and the box of every outcome of a check or an
// install. Shared by every front end through the presenter.
#pragma once

#include <string>

#include "feed/feed_service.h"

namespace veltaro {

// The question for kNewerAvailable: the set offered, what it changes per
// model, and whether to install it.
std::u16string FeedQuestionText(const feed::FeedReport& report);

// The box for every outcome of a check or an install; for kNewerAvailable
// the question; empty for kStopped (the window is going: nothing to say).
std::u16string FeedOutcomeText(const feed::FeedReport& report);

}  // namespace veltaro
