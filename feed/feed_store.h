// The per-user store of downloaded sets, and the start-up choice between
// them and the shipped files.
//
//   <root>/                    Linux: $XDG_DATA_HOME/veltaro-pclink (else ~/.local/share/...)
//                              Windows: %LOCALAPPDATA%\Veltaro Racing\PC Link
//     lock                     held while a set is installed (one installer at a time)
//     sets/<sequence>/         one verified set: feed.json, feed.json.minisig,
//                              ProductData.db, Firmware/..., and source.txt
//                              (the feed address it came from)
//     sets/.incoming-<...>/    a set being written; never used, removed when stale
//
// A set is written whole into a folder of its own beside the others,
// verified there, then made current by one rename to sets/<sequence>; a
// download or install that fails or is interrupted leaves the sets there
// were, and the one in use, as they were. Two sets are kept: the one just
// installed and the newest other.
// The install folder is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "feed/feed_manifest.h"
#include "feed/minisign.h"

namespace veltaro::feed {

inline constexpr int kSetsKept = 2;

// The store's root for this user; empty when no folder can be named (no
// HOME / LOCALAPPDATA).
std::filesystem::path UserDataFolder();

// A set's files as fetched: feed.json's and its signature's text, and every
// listed file's bytes by its feed path.
struct FetchedSet {
  std::string manifestText;
  std::string signatureText;
  std::map<std::string, std::string> files;
  std::string source;  // the feed address
};

// Where the program reads the catalogue and the Firmware folder from.
struct DataSet {
  std::filesystem::path folder;  // holds ProductData.db and Firmware/
  std::uint64_t sequence = 0;    // the shipped sequence for the shipped files
  bool shipped = true;
  std::string source;            // the feed address of a downloaded set
  std::string published;         // its publication date
};

enum class InstallFault {
  kNone,
  kNoStore,        // no user data folder
  kWriteFailed,    // a folder or file could not be written (disk full, read-only)
  kAlreadyThere,   // a set of this sequence is already current (another program installed it)
};

struct InstallResult {
  InstallFault fault = InstallFault::kNone;
  std::string detail;  // the system's words for kWriteFailed
  std::filesystem::path folder;  // the set's folder when installed (or already there)
};

class FeedStore {
 public:
  explicit FeedStore(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Writes `set` (already verified by the caller: signature, sizes, hashes,
  // catalogue, images) into an incoming folder, checks what was written
  // against the manifest, renames it to sets/<sequence> under the store's
  // lock, then removes any stale incoming folder and all sets but the new
  // one and the newest others up to kSetsKept in all.
  InstallResult Install(const FeedManifest& manifest, const FetchedSet& set);

  // The installed sets' sequences, newest first (folders named by a
  // sequence only; whatever else lies there is ignored).
  std::vector<std::uint64_t> Sequences() const;

  // The newest set that still verifies: its stored feed.json signed by
  // `key`, every listed file there with its size and hash, nothing
  // outside the listed paths used. Sets at or below `above` are not
  // considered. Nothing when none does.
  std::optional<DataSet> NewestVerified(const MinisignPublicKey& key, std::uint64_t above) const;

 private:
  std::filesystem::path root_;
};

// The start-up choice: the newest verified set above `shippedSequence` in
// the user's store when a key is set, else the shipped files in
// `shippedFolder`. With no feed installed this is exactly the shipped
// folder.
DataSet ChooseDataSet(const std::filesystem::path& shippedFolder, std::uint64_t shippedSequence,
                      const std::optional<MinisignPublicKey>& key,
                      const std::filesystem::path& storeRoot);

}  // namespace veltaro::feed
