/*
 * Adapts the release feed's functions to the FeedClient interface. Check and Install both compare
 * the feed with inUse_ and pass their report through Answer, which reduces it to a kind and a
 * ready text. A successful Install records its manifest, and NowInUse later turns that into the
 * new inUse_, so the next check compares with the installed set. The members have no lock, so
 * these calls must not overlap.
 */
#include "presenter/release_feed/release_feed_client.h"

#include <algorithm>
#include <utility>

#include "presenter/release_feed/feed_texts.h"

namespace veltaro {

ReleaseFeedClient::ReleaseFeedClient(std::shared_ptr<feed::FeedFetcher> fetcher,
                                     feed::FeedSettings settings, std::filesystem::path storeRoot,
                                     feed::DataSet inUse)
    : fetcher_(std::move(fetcher)),
      settings_(std::move(settings)),
      storeRoot_(std::move(storeRoot)),
      inUse_(std::move(inUse)) {}

FeedAnswer ReleaseFeedClient::Answer(const feed::FeedReport& report) const {
  FeedAnswer answer;
  answer.text = FeedOutcomeText(report);
  switch (report.outcome) {
    case feed::FeedOutcome::kNewerAvailable:
      answer.kind = FeedAnswer::Kind::kNewer;
      break;
    case feed::FeedOutcome::kInstalled:
      answer.kind = FeedAnswer::Kind::kInstalled;
      answer.folder = report.install.folder;
      break;
    case feed::FeedOutcome::kUpToDate:
      answer.kind = FeedAnswer::Kind::kUpToDate;
      break;
    case feed::FeedOutcome::kStopped:
      answer.kind = FeedAnswer::Kind::kStopped;
      break;
    // Refusals, a too old program and failed downloads or installs share one kind; only the text
    // tells them apart.
    default:
      answer.kind = FeedAnswer::Kind::kFault;
      break;
  }
  return answer;
}

FeedAnswer ReleaseFeedClient::Check(const std::function<bool()>& keepGoing) {
  // The progress figures are ignored; the callback serves only to pass on whether to continue.
  return Answer(feed::CheckFeed(
      *fetcher_, settings_, inUse_,
      [&keepGoing](std::string_view, std::uint64_t, std::uint64_t) { return keepGoing(); }));
}

FeedAnswer ReleaseFeedClient::Install(const std::function<bool(int percent)>& progress) {
  // Received bytes are capped at the total, so the result stays within 100, and an unknown total
  // of 0 reports 0 instead of dividing by it. Division rounds down: 1999 of 2000 gives 99.
  const feed::FeedReport report = feed::UpdateFeed(
      *fetcher_, settings_, inUse_, storeRoot_,
      [&progress](std::string_view, std::uint64_t received, std::uint64_t total) {
        // Whole percentages of the whole set.
        return progress(total == 0 ? 0 : static_cast<int>(std::min(received, total) * 100 / total));
      });
  // Any other outcome leaves the manifest of an earlier install untouched.
  if (report.outcome == feed::FeedOutcome::kInstalled) installed_ = report.offered;
  return Answer(report);
}

void ReleaseFeedClient::NowInUse(const std::filesystem::path& folder) {
  // Call this after a successful Install: without a recorded manifest the old sequence number is
  // kept and the publication date becomes empty.
  inUse_ = feed::DataSet{.folder = folder,
                         .sequence = installed_ ? installed_->sequence : inUse_.sequence,
                         .shipped = false,
                         .source = settings_.url,
                         .published = installed_ ? installed_->published : std::string()};
}

StartingData StartingFeed(std::shared_ptr<feed::FeedFetcher> fetcher,
                          const std::filesystem::path& shippedFolder) {
  feed::FeedSettings settings = feed::CurrentFeedSettings();
  feed::DataSet inUse = feed::CurrentDataSet(shippedFolder);
  // The folder is copied here, before inUse is moved into the client below.
  StartingData start{.folder = inUse.folder, .feed = nullptr};
  // No address, no item: nothing in the window can reach the network then.
  if (fetcher && !settings.url.empty()) {
    start.feed = std::make_shared<ReleaseFeedClient>(std::move(fetcher), std::move(settings),
                                                     feed::CurrentStoreRoot(), std::move(inUse));
  }
  return start;
}

}  // namespace veltaro
