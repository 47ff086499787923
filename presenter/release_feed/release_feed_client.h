// The feed item over the release feed (feed/): CheckFeed and UpdateFeed
// with the fetcher the window was given, the settings and store found at
// start, and the set in use.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "feed/feed_fetcher.h"
#include "feed/feed_service.h"
#include "presenter/feed_client.h"

namespace veltaro {

class ReleaseFeedClient final : public FeedClient {
 public:
  ReleaseFeedClient(std::shared_ptr<feed::FeedFetcher> fetcher, feed::FeedSettings settings,
                    std::filesystem::path storeRoot, feed::DataSet inUse);

  FeedAnswer Check(const std::function<bool()>& keepGoing) override;
  FeedAnswer Install(const std::function<bool(int percent)>& progress) override;
  void NowInUse(const std::filesystem::path& folder) override;

  const feed::DataSet& inUse() const { return inUse_; }

 private:
  FeedAnswer Answer(const feed::FeedReport& report) const;

  std::shared_ptr<feed::FeedFetcher> fetcher_;
  feed::FeedSettings settings_;
  std::filesystem::path storeRoot_;
  feed::DataSet inUse_;
  std::optional<feed::FeedManifest> installed_;  // the set Install installed last
};

// What a window starts with: the folder of the set in use (a verified
// downloaded set newer than the shipped files, else `shippedFolder`
// itself), and the feed item's client, none when no feed address is
// configured. Reads local files only.
struct StartingData {
  std::filesystem::path folder;
  std::shared_ptr<FeedClient> feed;
};
StartingData StartingFeed(std::shared_ptr<feed::FeedFetcher> fetcher,
                          const std::filesystem::path& shippedFolder);

}  // namespace veltaro
