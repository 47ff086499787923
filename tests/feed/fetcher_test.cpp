// The Linux fetcher against a real loopback HTTPS server in each of the
// ways a server goes wrong (the address rules every fetcher shares are
// tested in fetcher_rules_test.cpp).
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
