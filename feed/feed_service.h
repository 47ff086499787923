// Checking a feed and installing what it offers, for the command-line tool
// and both windows. No network access happens but through these two calls,
// and only when a user asks for it.
//
// The rules a download passes before anything of it is used: feed.json's
// signature checks out against the trusted key; its sequence is above the
// set in use (never a rollback) and its minimum program version is not
// above this program's; every listed file is fetched within its cap and
// matches its size and SHA-256; every path is a feed path (feed_manifest.h);
// the catalogue opens with the catalogue key and passes its integrity
// check; every image passes its profile's format check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_fetcher.h"
#include "feed/feed_manifest.h"
#include "feed/feed_store.h"
#include "feed/minisign.h"

namespace veltaro::feed {

// User settings that replace the build settings VELTARO_FEED_URL and
// VELTARO_FEED_PUBLIC_KEY (the maker's release build sets those; an empty
// build setting means no feed).
inline constexpr char kFeedUrlVariable[] = "VELTARO_FEED_URL";
inline constexpr char kFeedPublicKeyVariable[] = "VELTARO_FEED_PUBLIC_KEY";
// Overrides the store's root (tests; a portable install).
inline constexpr char kFeedStoreVariable[] = "VELTARO_FEED_STORE";

struct FeedSettings {
  std::string url;                         // empty: no feed configured
  std::optional<MinisignPublicKey> key;    // nothing: none set, or not a key
  std::string keyText;                     // as set, for messages
};

// The environment's settings where set and not empty, else the build's.
FeedSettings CurrentFeedSettings();
// The store root: VELTARO_FEED_STORE when set, else UserDataFolder().
std::filesystem::path CurrentStoreRoot();
// The shipped catalogue's sequence (build setting VELTARO_DATA_SEQUENCE).
std::uint64_t ShippedSequence();
// This program's version ("1.0").
std::string_view ProgramVersion();

// The set in use, as the programs choose it at start: ChooseDataSet with
// the current settings and store.
DataSet CurrentDataSet(const std::filesystem::path& shippedFolder);

enum class FeedOutcome {
  kNotConfigured,      // no address, or no valid key
  kUpToDate,           // the feed's sequence equals the one in use
  kRollbackRefused,    // the feed offers an older set than the one in use
  kNewerAvailable,     // CheckFeed: a newer set that suits this program
  kNeedsNewerProgram,  // the newer set needs a newer PC Link
  kInstalled,          // UpdateFeed: the newer set is now current (install.fault is
                       // kAlreadyThere when another program installed it first)
  kFetchFailed,        // a file could not be fetched (see fetch)
  kRefused,            // signature, size, hash, path, catalogue or image check failed
  kInstallFailed,      // the store could not be written (see install)
  kStopped,            // the caller stopped it
};

// What a newer set changes, per model: firmware file names added and
// removed (the catalogue's FileName column), models in catalogue order.
struct ModelChange {
  std::u16string model;
  std::vector<std::u16string> added;
  std::vector<std::u16string> removed;
};

struct FeedReport {
  FeedOutcome outcome = FeedOutcome::kNotConfigured;
  std::uint64_t sequenceInUse = 0;
  std::optional<FeedManifest> offered;   // once feed.json was read and its signature checked
  std::vector<ModelChange> changes;      // kNewerAvailable, kInstalled
  std::string file;                      // the feed path a fault is about, if any
  std::string fault;                     // why, in words (kRefused, kFetchFailed, kInstallFailed,
                                         // kRollbackRefused, kNeedsNewerProgram)
  FetchResult fetch;                     // kFetchFailed
  InstallResult install;                 // kInstallFailed, kInstalled
};

// Progress of the download: the file being fetched, bytes of the whole
// set received so far and the set's total (from feed.json; 0 and 0 while
// feed.json and its signature come, which the set's total does not count).
// Returning false stops (kStopped); nothing is installed then.
using FeedProgress =
    std::function<bool(std::string_view file, std::uint64_t received, std::uint64_t total)>;

// Fetches feed.json, its signature and the offered catalogue (to tell what
// changes); installs nothing.
FeedReport CheckFeed(FeedFetcher& fetcher, const FeedSettings& settings, const DataSet& inUse,
                     const FeedProgress& progress = {});

// CheckFeed, then, for kNewerAvailable, fetches every file, verifies the
// set whole and installs it into the store at `storeRoot`.
FeedReport UpdateFeed(FeedFetcher& fetcher, const FeedSettings& settings, const DataSet& inUse,
                      const std::filesystem::path& storeRoot, const FeedProgress& progress = {});

}  // namespace veltaro::feed
