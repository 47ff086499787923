// The rules every fetcher shares: which addresses may be fetched, how a
// feed path becomes an address, and the words for a fault.
#include <gtest/gtest.h>

#include "feed/feed_fetcher.h"

namespace veltaro::feed {
namespace {

// Only the address text goes in, and each row pairs it with the exact fault expected, so a refusal
// for the wrong reason fails too.
TEST(FeedAddress, HttpsAnywherePlainHttpOnlyToThisComputer) {
  struct Row {
    std::string url;
    FetchFault fault;
  };
  const Row rows[] = {
      {"https://feeds.example.test/pclink/feed.json", FetchFault::kNone},
      {"HTTPS://feeds.example.test:8443/feed.json", FetchFault::kNone},
      {"https://[2001:db8::1]/feed.json", FetchFault::kNone},
      {"http://127.0.0.1:8080/feed.json", FetchFault::kNone},
      {"http://127.255.0.9/feed.json", FetchFault::kNone},
      {"http://localhost/feed.json", FetchFault::kNone},
      {"http://LocalHost:1/feed.json", FetchFault::kNone},
      {"http://[::1]:8080/feed.json", FetchFault::kNone},
      {"http://feeds.example.test/feed.json", FetchFault::kInsecureAddress},
      {"http://128.0.0.1/feed.json", FetchFault::kInsecureAddress},
      {"http://127.0.0.1.example.test/feed.json", FetchFault::kInsecureAddress},
      {"http://localhost.example.test/feed.json", FetchFault::kInsecureAddress},
      {"http://127.0.0.256/feed.json", FetchFault::kInsecureAddress},
      {"http://[::2]/feed.json", FetchFault::kInsecureAddress},
      {"ftp://feeds.example.test/feed.json", FetchFault::kInsecureAddress},
      {"file:///etc/feed.json", FetchFault::kBadAddress},
      {"http://127.0.0.1@feeds.example.test/feed.json", FetchFault::kBadAddress},
      {"https://user:pw@feeds.example.test/feed.json", FetchFault::kBadAddress},
      {"https://feeds.example.test:port/feed.json", FetchFault::kBadAddress},
      {"https://feeds.example.test /feed.json", FetchFault::kBadAddress},
      {"feeds.example.test/feed.json", FetchFault::kBadAddress},
      {"", FetchFault::kBadAddress},
  };
  for (const Row& row : rows) EXPECT_EQ(CheckFeedAddress(row.url), row.fault) << row.url;
}

TEST(FeedAddress, FilesResolveInTheFeedsFolderWithEncodedNames) {
  struct Row {
    std::string feed, relative, resolved;
  };
  // The feed's last path segment is replaced along with its query and fragment, and a bare host
  // gains a slash. Slashes in the relative path stay, but a space, #, ? or % in a name is encoded,
  // since # or ? would otherwise end the path. Encoding goes byte by byte, so the two UTF-8 bytes
  // c3 a9 become %C3%A9.
  const Row rows[] = {
      {"https://h/feeds/veltaro/feed.json", "Firmware/A.eup", "https://h/feeds/veltaro/Firmware/A.eup"},
      {"https://h/feed.json", "ProductData.db", "https://h/ProductData.db"},
      {"https://h/feeds/feed.json?x=1#top", "feed.json.minisig", "https://h/feeds/feed.json.minisig"},
      {"https://h", "feed.json.minisig", "https://h/feed.json.minisig"},
      {"https://h/f/feed.json", "Firmware/Drift Pro #1?.eup", "https://h/f/Firmware/Drift%20Pro%20%231%3F.eup"},
      {"https://h/f/feed.json", "Firmware/\xc3\xa9%.xup", "https://h/f/Firmware/%C3%A9%25.xup"},
  };
  for (const Row& row : rows) EXPECT_EQ(ResolveFeedFile(row.feed, row.relative), row.resolved) << row.relative;
}

TEST(FeedAddress, FaultWordsNameTheStatusAndKeepTheDetail) {
  FetchResult result;
  result.fault = FetchFault::kHttpStatus;
  result.httpStatus = 404;
  EXPECT_NE(FetchFaultText(result).find("404"), std::string::npos);
  // The same result is reused, so httpStatus still holds 404 here and the text has to follow
  // fault.
  result.fault = FetchFault::kTimedOut;
  result.detail = "stalled for 20 s";
  const std::string text = FetchFaultText(result);
  EXPECT_NE(text.find("in time"), std::string::npos);
  EXPECT_NE(text.find("stalled for 20 s"), std::string::npos);
}

}  // namespace
}  // namespace veltaro::feed
