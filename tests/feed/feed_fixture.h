// Helpers for the feed tests: throwaway minisign keys and signatures made
// by the minisign tool, feeds made by tools/make_feed.py, and a fetcher
// that serves a feed folder from memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "feed/feed_fetcher.h"
#include "feed/feed_store.h"
#include "feed/minisign.h"

namespace veltaro::testing {

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// Runs a shell command line; its exit status (0: success).
int Run(const std::string& command);
// The path single-quoted for the shell.
std::string Quoted(const std::filesystem::path& path);

// A key pair made by `minisign -G -W` (no password) in `folder`.
struct KeyPair {
  std::filesystem::path secretKey;
  std::filesystem::path publicKeyFile;
  std::string publicKeyText;  // the .pub file's whole text
  feed::MinisignPublicKey key;
};
KeyPair MakeKeyPair(const std::filesystem::path& folder, const std::string& name);

// Signs `file` with minisign (prehashed "ED", or legacy "Ed" with `legacy`)
// and returns the signature file's text.
std::string SignWithTool(const KeyPair& keys, const std::filesystem::path& file, bool legacy,
                         const std::string& trustedComment);

struct FeedOptions {
  std::uint64_t sequence = 6;
  std::string date = "2026-12-01";
  std::string minimumVersion = "1.0";
  bool legacy = false;
};
// Runs tools/make_feed.py over `release` into `out` (which must not exist).
::testing::AssertionResult MakeFeed(const std::filesystem::path& release, const std::filesystem::path& out,
                                    const KeyPair& keys, const FeedOptions& options);

// A release folder: the build's shipped ProductData.db and Firmware/
// images, plus, with `extra`, one more image and its catalogue row
// (kExtraImage for kExtraModel).
inline constexpr char kExtraImage[] = "Tempest60A_V9_9";
inline constexpr char16_t kExtraModel[] = u"Tempest 60A";
::testing::AssertionResult MakeRelease(const std::filesystem::path& release, bool extra);

// The feed's files loaded into a FetchedSet, and feed.json parsed.
feed::FetchedSet LoadSet(const std::filesystem::path& feedFolder, const std::string& source);

inline constexpr char kFeedUrl[] = "https://feeds.example.test/pclink/feed.json";

// Serves the files of a feed folder at the addresses ResolveFeedFile gives
// them under `url`; anything else is a 404. Thread-safe.
class FakeFetcher : public feed::FeedFetcher {
 public:
  void Serve(const std::filesystem::path& feedFolder, const std::string& url = kFeedUrl);
  void Put(const std::string& url, std::string body);
  void Remove(const std::string& url);
  feed::FetchResult Fetch(const std::string& url, std::uint64_t cap,
                          const feed::FetchProgress& progress) override;
  std::vector<std::string> Requested() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::vector<std::string> requested_;
};

}  // namespace veltaro::testing
