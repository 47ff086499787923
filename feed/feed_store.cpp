#include "feed/feed_store.h"

#include <algorithm>
#include <charconv>

#include "feed/set_files.h"
#include "feed/store_lock.h"

namespace veltaro::feed {

namespace fs = std::filesystem;

namespace {

constexpr char kSetsFolder[] = "sets";
constexpr char kLockName[] = "lock";
constexpr char kIncomingPrefix[] = ".incoming-";
constexpr std::uint64_t kSourceCap = 4096;

InstallResult WriteFailed(std::string detail) {
  return InstallResult{InstallFault::kWriteFailed, std::move(detail), {}};
}

// The sequence a set's folder is named by: digits only, as written by
// std::to_string (no sign, no leading zero).
std::optional<std::uint64_t> SequenceOfName(const std::string& name) {
  if (name.empty() || name.size() > 20 || (name.size() > 1 && name.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

// Incoming folders left by an install that did not finish (a program that
// ended part-way). Called under the lock, when no other install runs, so
// every one there is stale.
void RemoveStaleIncoming(const fs::path& sets) {
  std::error_code code;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(sets, code), end; !code && it != end; it.increment(code)) {
    if (PathText(it->path().filename()).starts_with(kIncomingPrefix)) stale.push_back(it->path());
  }
  for (const fs::path& folder : stale) fs::remove_all(folder, code);
}

}  // namespace

FeedStore::FeedStore(fs::path root) : root_(std::move(root)) {}

InstallResult FeedStore::Install(const FeedManifest& manifest, const FetchedSet& set) {
  if (root_.empty()) return InstallResult{InstallFault::kNoStore, {}, {}};
  const fs::path sets = root_ / kSetsFolder;
  std::error_code code;
  fs::create_directories(sets, code);
  if (code) return WriteFailed("cannot make " + PathText(sets) + ": " + code.message());

  // One installer at a time: the checks below and the rename are one step
  // for every other installer.
  const StoreLock lock(root_ / kLockName);
  if (!lock.held()) return WriteFailed("cannot lock the store: " + lock.error());
  RemoveStaleIncoming(sets);

  const fs::path current = sets / std::to_string(manifest.sequence);
  if (fs::exists(fs::symlink_status(current, code))) {
    if (!CheckSetFolder(current, manifest)) return InstallResult{InstallFault::kAlreadyThere, {}, current};
    // A damaged set of this sequence: replaced by the verified one.
    fs::remove_all(current, code);
    if (code) return WriteFailed("cannot remove the damaged set " + PathText(current) + ": " + code.message());
  }

  const fs::path incoming = sets / UniqueName(kIncomingPrefix);
  if (!fs::create_directory(incoming, code)) {
    return WriteFailed("cannot make " + PathText(incoming) + ": " + code.message());
  }
  std::string error;
  bool written = WriteSetFiles(incoming, manifest, set.files, error) &&
                 WriteWholeFile(incoming / kManifestName, set.manifestText, error) &&
                 WriteWholeFile(incoming / kSignatureName, set.signatureText, error) &&
                 WriteWholeFile(incoming / kSourceName, set.source + "\n", error);
  // What was written is read back before it is used: a short write the
  // system did not report shows here.
  if (written) {
    if (const std::optional<std::string> fault = CheckSetFolder(incoming, manifest)) {
      error = "the written set does not read back: " + *fault;
      written = false;
    }
  }
  if (written) {
    fs::rename(incoming, current, code);
    if (code) {
      error = "cannot make the set current: " + code.message();
      written = false;
    }
  }
  if (!written) {
    fs::remove_all(incoming, code);
    return WriteFailed(error);
  }

  // The new set and the newest others up to kSetsKept. The new set is kept
  // even when newer ones lie there: those may not verify (signed by a key
  // no longer trusted, altered), and must not push out the one just
  // verified.
  std::size_t others = 0;
  for (const std::uint64_t sequence : Sequences()) {
    if (sequence == manifest.sequence) continue;
    if (++others >= static_cast<std::size_t>(kSetsKept)) fs::remove_all(sets / std::to_string(sequence), code);
  }
  return InstallResult{InstallFault::kNone, {}, current};
}

std::vector<std::uint64_t> FeedStore::Sequences() const {
  std::vector<std::uint64_t> sequences;
  if (root_.empty()) return sequences;
  std::error_code code;
  for (fs::directory_iterator it(root_ / kSetsFolder, code), end; !code && it != end; it.increment(code)) {
    const std::optional<std::uint64_t> sequence = SequenceOfName(PathText(it->path().filename()));
    if (sequence && fs::is_directory(fs::symlink_status(it->path(), code))) sequences.push_back(*sequence);
  }
  std::sort(sequences.begin(), sequences.end(), std::greater<>());
  return sequences;
}

std::optional<DataSet> FeedStore::NewestVerified(const MinisignPublicKey& key, std::uint64_t above) const {
  for (const std::uint64_t sequence : Sequences()) {
    if (sequence <= above) break;
    const fs::path folder = root_ / kSetsFolder / std::to_string(sequence);
    const std::optional<std::string> manifestText = ReadWholeFile(folder / kManifestName, kManifestCap);
    const std::optional<std::string> signature = ReadWholeFile(folder / kSignatureName, kSignatureCap);
    if (!manifestText || !signature) continue;
    if (VerifyMinisign(key, *manifestText, *signature).check != SignatureCheck::kValid) continue;
    const ManifestParse parse = ParseFeedManifest(*manifestText);
    if (!parse.manifest || parse.manifest->sequence != sequence) continue;
    if (CheckSetFolder(folder, *parse.manifest)) continue;
    DataSet set;
    set.folder = folder;
    set.sequence = sequence;
    set.shipped = false;
    set.published = parse.manifest->published;
    if (const auto source = ReadWholeFile(folder / kSourceName, kSourceCap)) {
      set.source = source->substr(0, source->find_first_of("\r\n"));
    }
    return set;
  }
  return std::nullopt;
}

DataSet ChooseDataSet(const fs::path& shippedFolder, std::uint64_t shippedSequence,
                      const std::optional<MinisignPublicKey>& key, const fs::path& storeRoot) {
  if (key && !storeRoot.empty()) {
    if (std::optional<DataSet> set = FeedStore(storeRoot).NewestVerified(*key, shippedSequence)) return *set;
  }
  DataSet shipped;
  shipped.folder = shippedFolder;
  shipped.sequence = shippedSequence;
  shipped.shipped = true;
  return shipped;
}

}  // namespace veltaro::feed
