// The Linux fetcher against a real loopback HTTPS server in each of the
// ways a server goes wrong, and the address rules every fetcher shares.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "feed/feed_fetcher.h"
#include "tests/cli/child_process.h"
#include "tests/feed/feed_server_process.h"
#include "tests/support/environment.h"

namespace veltaro::feed {
namespace {
namespace fs = std::filesystem;
using testing::FeedServer;

TEST(FeedAddress, OnlyHttpsOrLoopbackHttp) {
  const struct {
    const char* url;
    FetchFault fault;
  } rows[] = {
      {"https://feeds.example.com/veltaro/feed.json", FetchFault::kNone},
      {"HTTPS://feeds.example.com:8443/feed.json", FetchFault::kNone},
      {"http://127.0.0.1:8000/feed.json", FetchFault::kNone},
      {"http://127.45.0.3/feed.json", FetchFault::kNone},
      {"http://localhost/feed.json", FetchFault::kNone},
      {"http://[::1]:8080/feed.json", FetchFault::kNone},
      {"http://feeds.example.com/feed.json", FetchFault::kInsecureAddress},
      {"http://128.0.0.1/feed.json", FetchFault::kInsecureAddress},
      // A name that starts like a loopback address is a name like any other.
      {"http://127.0.0.1.example.com/feed.json", FetchFault::kInsecureAddress},
      {"http://localhost.example.com/feed.json", FetchFault::kInsecureAddress},
      {"http://[::2]/feed.json", FetchFault::kInsecureAddress},
      {"ftp://feeds.example.com/feed.json", FetchFault::kInsecureAddress},
      {"file:///etc/passwd", FetchFault::kBadAddress},
      {"feeds.example.com/feed.json", FetchFault::kBadAddress},
      {"", FetchFault::kBadAddress},
      {"https:///feed.json", FetchFault::kBadAddress},
      {"https://feeds.example.com/a feed.json", FetchFault::kBadAddress},
      // Credentials would be a secret in every message that names the address;
      // and "127.0.0.1@host" is the host "host".
      {"https://user:pw@feeds.example.com/feed.json", FetchFault::kBadAddress},
      {"http://127.0.0.1@feeds.example.com/feed.json", FetchFault::kBadAddress},
      {"https://[::1/feed.json", FetchFault::kBadAddress},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CheckFeedAddress(row.url), row.fault) << row.url;
  }
}

TEST(FeedAddress, FilesResolveAgainstTheFeedsFolder) {
  const struct {
    const char* feed;
    const char* file;
    const char* expected;
  } rows[] = {
      {"https://host/feeds/veltaro/feed.json", "Firmware/A.eup",
       "https://host/feeds/veltaro/Firmware/A.eup"},
      {"https://host/feed.json", "ProductData.db", "https://host/ProductData.db"},
      {"https://host", "ProductData.db", "https://host/ProductData.db"},
      {"https://host:8443/a/feed.json?v=2#top", "ProductData.db",
       "https://host:8443/a/ProductData.db"},
      {"https://host/a/", "Firmware/Tempest 60A V1.eup",
       "https://host/a/Firmware/Tempest%2060A%20V1.eup"},
      {"https://host/a/feed.json", "Firmware/x?y#z%.xup", "https://host/a/Firmware/x%3Fy%23z%25.xup"},
      {"https://host/a/feed.json", "Firmware/\xC3\xA9.eup", "https://host/a/Firmware/%C3%A9.eup"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ResolveFeedFile(row.feed, row.file), row.expected) << row.feed << " " << row.file;
  }
}

// Every fault has words of its own for the user.
TEST(FeedAddress, EveryFaultHasItsWords) {
  FetchResult result;
  result.httpStatus = 503;
  std::set<std::string> texts;
  for (const FetchFault fault :
       {FetchFault::kNone, FetchFault::kBadAddress, FetchFault::kInsecureAddress,
        FetchFault::kRedirectRefused, FetchFault::kConnectFailed, FetchFault::kTlsFailed,
        FetchFault::kHttpStatus, FetchFault::kTooLarge, FetchFault::kTimedOut,
        FetchFault::kStopped, FetchFault::kFailed}) {
    result.fault = fault;
    texts.insert(FetchFaultText(result));
  }
  EXPECT_EQ(texts.size(), 11u);
  result.fault = FetchFault::kHttpStatus;
  EXPECT_NE(FetchFaultText(result).find("503"), std::string::npos);
}

class CurlFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = cli::testing::TempDir();
    cli::testing::WriteFile(folder_ / "feed.json", std::string(5000, 'f') + "end");
    // Short connect and stall times: the stall cases end in seconds.
    test::SetEnv(kFeedTimeoutVariable, "2");
  }
  void TearDown() override {
    test::UnsetEnv(kFeedTimeoutVariable);
    test::UnsetEnv(kFeedCaFileVariable);
    fs::remove_all(folder_);
  }
  void Trust(const FeedServer& server) {
    test::SetEnv(kFeedCaFileVariable, server.caFile().string());
  }

  fs::path folder_;
};

TEST_F(CurlFetcherTest, ServedFileArrivesWhole) {
  FeedServer server("serve", folder_.string());
  Trust(server);
  std::uint64_t lastReceived = 0;
  const FetchResult result = MakeSystemFetcher()->Fetch(
      server.Url("feed.json"), 1 << 20, [&](std::uint64_t received, std::uint64_t) {
        lastReceived = received;
        return true;
      });
  ASSERT_EQ(result.fault, FetchFault::kNone) << result.detail;
  EXPECT_EQ(result.body, std::string(5000, 'f') + "end");
  EXPECT_EQ(lastReceived, 5003u);
  // By name too: the certificate is for localhost as well.
  const FetchResult byName = MakeSystemFetcher()->Fetch(
      "https://localhost:" + std::to_string(server.port()) + "/feed.json", 1 << 20, {});
  EXPECT_EQ(byName.fault, FetchFault::kNone) << byName.detail;
}

// The ways a fetch goes wrong, each ending in its own fault and never a hang.
TEST_F(CurlFetcherTest, ServerFaultsEndInTheirFault) {
  const struct {
    const char* mode;
    bool folderArgument;
    const char* argument;
    std::uint64_t cap;
    bool trust;
    FetchFault fault;
    int status;
  } rows[] = {
      {"status", false, "404", 1 << 20, true, FetchFault::kHttpStatus, 404},
      {"status", false, "500", 1 << 20, true, FetchFault::kHttpStatus, 500},
      {"redirect-http", false, "", 1 << 20, true, FetchFault::kRedirectRefused, 0},
      {"down", false, "", 1 << 20, true, FetchFault::kConnectFailed, 0},
      {"stall-accept", false, "", 1 << 20, true, FetchFault::kTimedOut, 0},
      {"stall-body", true, "", 1 << 20, true, FetchFault::kTimedOut, 0},
      // Content-Length over the cap: refused before the body.
      {"serve", true, "", 5002, true, FetchFault::kTooLarge, 0},
      // No Content-Length: cut off while it arrives.
      {"serve-unsized", true, "", 5002, true, FetchFault::kTooLarge, 0},
      // A CA the fetcher was not told to trust.
      {"serve", true, "", 1 << 20, false, FetchFault::kTlsFailed, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + row.argument + " cap " + std::to_string(row.cap));
    FeedServer server(row.mode, row.folderArgument ? folder_.string() : row.argument);
    if (row.trust) {
      Trust(server);
    } else {
      test::UnsetEnv(kFeedCaFileVariable);
    }
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = MakeSystemFetcher()->Fetch(server.Url("feed.json"), row.cap, {});
    EXPECT_EQ(result.fault, row.fault) << result.detail;
    if (row.status != 0) {
      EXPECT_EQ(result.httpStatus, row.status);
    }
    EXPECT_TRUE(result.body.empty());
    // Not a limit on speed: a bound that only a hang would break.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

// The test CA widens trust by exactly one CA: a server whose chain ends in
// another throwaway CA is still refused (on Windows the fetcher lets
// WinHTTP pass an unknown root and checks the chain itself).
TEST_F(CurlFetcherTest, OnlyTheNamedTestCaIsTrusted) {
  FeedServer trusted("serve", folder_.string());
  FeedServer other("serve-unsized", folder_.string());
  Trust(trusted);
  const FetchResult result = MakeSystemFetcher()->Fetch(other.Url("feed.json"), 1 << 20, {});
  EXPECT_EQ(result.fault, FetchFault::kTlsFailed) << result.detail;
  EXPECT_TRUE(result.body.empty());
  // A CA file that holds no certificate trusts nothing more than the system does.
  cli::testing::WriteFile(folder_ / "not-a-ca.pem", "no certificate here\n");
  test::SetEnv(kFeedCaFileVariable, (folder_ / "not-a-ca.pem").string());
  EXPECT_EQ(MakeSystemFetcher()->Fetch(trusted.Url("feed.json"), 1 << 20, {}).fault, FetchFault::kTlsFailed);
}

TEST_F(CurlFetcherTest, PlainHttpIsRefusedBeforeAnyConnection) {
  const FetchResult result =
      MakeSystemFetcher()->Fetch("http://feeds.example.com/feed.json", 1 << 20, {});
  EXPECT_EQ(result.fault, FetchFault::kInsecureAddress);
}

TEST_F(CurlFetcherTest, ProgressThatSaysStopStops) {
  FeedServer server("stall-body", folder_.string());
  Trust(server);
  test::UnsetEnv(kFeedTimeoutVariable);  // the stop, not the stall time, ends it
  int calls = 0;
  const FetchResult result = MakeSystemFetcher()->Fetch(
      server.Url("feed.json"), 1 << 20, [&](std::uint64_t, std::uint64_t) { return ++calls < 3; });
  EXPECT_EQ(result.fault, FetchFault::kStopped) << result.detail;
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace veltaro::feed
