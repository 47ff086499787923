/*
 * Asks a release feed whether it offers a newer data set and, for an update, downloads, checks and
 * installs it. CheckFeed and UpdateFeed share Check, which goes from the address through
 * signature, manifest and sequence to the offered catalogue; UpdateFeed then adds the images and
 * the store. One FeedReport is filled in along the way and returned at the first step that fails,
 * its outcome telling which kind of failure it was. The order matters: feed.json is parsed only
 * once its signature holds, and Install is called only after every image has passed its check.
 */
#include "feed/feed_service.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "catalogue/product_catalog.h"
#include "feed/feed_build_settings.h"
#include "feed/set_files.h"
#include "update/device_profile.h"
#include "update/prepare_upload.h"
#include "veltaro_version.h"

namespace veltaro::feed {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one look the same to the callers, which fall back to their
// default for both.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What one check fetched, kept for the install that may follow it.
struct Fetched {
  // Kept byte for byte, since the signature covers this exact text.
  std::string manifestText;
  std::string signatureText;
  std::string catalogue;
};

// The pointer leads into the manifest's own list and holds only while that list is unchanged; null
// when the path is not listed.
const FeedFile* ListedFile(const FeedManifest& manifest, std::string_view path) {
  for (const FeedFile& file : manifest.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string SignatureFault(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kValid: return {};
    case SignatureCheck::kMalformed: return "feed.json's signature file is malformed";
    case SignatureCheck::kOtherKey: return "feed.json is signed by another key than the trusted one";
    case SignatureCheck::kBadSignature: return "feed.json's signature does not match it";
    case SignatureCheck::kBadTrustedComment: return "the trusted comment of feed.json's signature was altered";
  }
  return {};
}

// Hands back the report it was given, so that a caller can fill it in and return it in one
// statement.
FeedReport& Refused(FeedReport& report, std::string file, std::string fault) {
  report.outcome = FeedOutcome::kRefused;
  report.file = std::move(file);
  report.fault = std::move(fault);
  return report;
}

FeedReport& FetchFailed(FeedReport& report, std::string file, FetchResult fetch) {
  // A fetch ended by the caller's own progress function is a stop, not a failure.
  report.outcome = fetch.fault == FetchFault::kStopped ? FeedOutcome::kStopped : FeedOutcome::kFetchFailed;
  report.file = std::move(file);
  report.fault = FetchFaultText(fetch);
  // Whatever part of the body had arrived is dropped, so the report carries the fault without the
  // data.
  fetch.body.clear();
  report.fetch = std::move(fetch);
  return report;
}

// Fetches one listed file within its cap and checks its size and hash;
// false with the report filled in otherwise. `done` is the bytes of the
// set fetched before this file, `total` the whole set's.
bool FetchListed(FeedFetcher& fetcher, const std::string& url, const FeedFile& file, std::uint64_t done,
                 std::uint64_t total, const FeedProgress& progress, FeedReport& report, std::string& bytes) {
  // Turns the count for one file into a count for the set. With 28672 bytes done and a file listed
  // at 90210, the end is 118882; a server that sends 100000 bytes still shows 118882, because the
  // count is held at the listed size.
  const FetchProgress fileProgress = [&](std::uint64_t received, std::uint64_t) {
    return !progress || progress(file.path, done + std::min(received, file.size), total);
  };
  // The limit is the cap for this kind of file, not its listed size, so a body that is somewhat
  // too long still reaches the size check below and gets its precise message.
  FetchResult result = fetcher.Fetch(ResolveFeedFile(url, file.path), FileCap(file.path), fileProgress);
  if (result.fault != FetchFault::kNone) {
    FetchFailed(report, file.path, std::move(result));
    return false;
  }
  if (result.body.size() != file.size) {
    Refused(report, file.path,
            file.path + " is " + std::to_string(result.body.size()) + " bytes; feed.json lists " +
                std::to_string(file.size));
    return false;
  }
  if (Sha256Of(result.body) != file.sha256) {
    Refused(report, file.path, file.path + " does not match its SHA-256 in feed.json");
    return false;
  }
  // Handed over only after size and hash both match, so `bytes` stays untouched on every false
  // return.
  bytes = std::move(result.body);
  return true;
}

// Every model of both device kinds with its firmware file names; nothing
// when a list cannot be read.
using ModelFiles = std::vector<std::pair<std::u16string, std::vector<std::u16string>>>;

std::optional<ModelFiles> ModelsOf(const ProductCatalog& catalog) {
  ModelFiles models;
  for (const DeviceProfile* profile : kDeviceProfiles) {
    const auto names = catalog.FillModelList(profile->catalogueDeviceType);
    // One unreadable list voids the whole result: a partial one would make Changes report files as
    // added or removed that are not.
    if (!names) return std::nullopt;
    for (const std::u16string& model : *names) {
      // A model already taken is skipped, so each name appears once and Changes can look it up by
      // name.
      if (std::any_of(models.begin(), models.end(), [&](const auto& m) { return m.first == model; })) continue;
      auto files = catalog.FillFirmwareList(model);
      if (!files) return std::nullopt;
      models.emplace_back(model, std::move(*files));
    }
  }
  return models;
}

// Compares the file lists model by model. If a model had files a and b and now has b and c, its
// change is added c, removed a.
std::vector<ModelChange> Changes(const ModelFiles& before, const ModelFiles& after) {
  auto filesOf = [](const ModelFiles& models, const std::u16string& model) -> std::vector<std::u16string> {
    for (const auto& [name, files] : models) {
      if (name == model) return files;
    }
    // A model absent from one side counts as having no files, so all its files on the other side
    // show as added or removed.
    return {};
  };
  auto without = [](const std::vector<std::u16string>& from, const std::vector<std::u16string>& other) {
    std::vector<std::u16string> rest;
    for (const std::u16string& file : from) {
      if (std::find(other.begin(), other.end(), file) == other.end()) rest.push_back(file);
    }
    return rest;
  };
  std::vector<ModelChange> changes;
  auto add = [&](const std::u16string& model) {
    const auto old = filesOf(before, model);
    const auto now = filesOf(after, model);
    ModelChange change{model, without(now, old), without(old, now)};
    // Models whose lists hold the same files, in whatever order, are left out, and so is a new
    // model without files.
    if (!change.added.empty() || !change.removed.empty()) changes.push_back(std::move(change));
  };
  // The new catalogue's models in its order, then those it no longer has.
  for (const auto& entry : after) add(entry.first);
  // Only models missing from the new catalogue are added here; the others were handled by the loop
  // above and would appear twice.
  for (const auto& entry : before) {
    if (std::none_of(after.begin(), after.end(), [&](const auto& m) { return m.first == entry.first; })) {
      add(entry.first);
    }
  }
  return changes;
}

// `wholeSet`: the progress counts against the whole set (an update), not
// the catalogue alone (a check).
FeedReport Check(FeedFetcher& fetcher, const FeedSettings& settings, const DataSet& inUse,
                 const FeedProgress& progress, bool wholeSet, Fetched& fetched) {
  FeedReport report;
  // Set before the first return, so every report carries it.
  report.sequenceInUse = inUse.sequence;
  if (settings.url.empty() || !settings.key) return report;  // kNotConfigured

  // No fetch has happened yet; this result only carries the address fault, so that it is reported
  // in the same way as a failed download.
  FetchResult address;
  address.fault = CheckFeedAddress(settings.url);
  if (address.fault != FetchFault::kNone) return FetchFailed(report, kManifestName, std::move(address));

  // feed.json and its signature count for nothing in the set's total, but
  // the caller may stop while they come (a server that stalls on them).
  const FetchProgress stopOnly = [&progress](std::uint64_t, std::uint64_t) {
    return !progress || progress(kManifestName, 0, 0);
  };
  FetchResult manifestFetch = fetcher.Fetch(settings.url, kManifestCap, stopOnly);
  if (manifestFetch.fault != FetchFault::kNone) return FetchFailed(report, kManifestName, std::move(manifestFetch));
  FetchResult signatureFetch = fetcher.Fetch(ResolveFeedFile(settings.url, kSignatureName), kSignatureCap, stopOnly);
  if (signatureFetch.fault != FetchFault::kNone) {
    return FetchFailed(report, kSignatureName, std::move(signatureFetch));
  }
  // Moved out before the check, so the text that is verified here is the very text an update later
  // passes to the store.
  fetched.manifestText = std::move(manifestFetch.body);
  fetched.signatureText = std::move(signatureFetch.body);

  const SignatureResult signature = VerifyMinisign(*settings.key, fetched.manifestText, fetched.signatureText);
  if (signature.check != SignatureCheck::kValid) {
    return Refused(report, kSignatureName, SignatureFault(signature.check));
  }
  ManifestParse parse = ParseFeedManifest(fetched.manifestText);
  if (!parse.manifest) return Refused(report, kManifestName, parse.fault);
  // From here on the report shows what was offered, even when the set is then turned down as
  // older, already in use or unsuited to this program.
  report.offered = std::move(parse.manifest);
  const FeedManifest& manifest = *report.offered;

  // With set 7 in use, an offer of 6 is refused, 7 is up to date and 8 goes on to the version
  // check.
  if (manifest.sequence < inUse.sequence) {
    report.outcome = FeedOutcome::kRollbackRefused;
    report.fault = "the feed offers set " + std::to_string(manifest.sequence) + ", older than set " +
                   std::to_string(inUse.sequence) + " in use";
    return report;
  }
  if (manifest.sequence == inUse.sequence) {
    report.outcome = FeedOutcome::kUpToDate;
    return report;
  }
  // Versions that cannot be compared count as 1, so the set is held back rather than offered. A
  // minimum of "1.2" against program "1.0" also gives 1.
  if (CompareVersions(manifest.minimumProgramVersion, ProgramVersion()).value_or(1) > 0) {
    report.outcome = FeedOutcome::kNeedsNewerProgram;
    report.fault = "set " + std::to_string(manifest.sequence) + " needs PC Link " + manifest.minimumProgramVersion +
                   " or newer (this is " + std::string(ProgramVersion()) + ")";
    return report;
  }

  // The offered catalogue, to tell what the set changes.
  const FeedFile& catalogueFile = *ListedFile(manifest, kCatalogueName);  // the parse requires it
  // The total the progress runs to: for a catalogue of 28672 bytes and one image of 90210, a check
  // counts to 28672 and an update to 118882.
  std::uint64_t total = catalogueFile.size;
  if (wholeSet) {
    total = 0;
    for (const FeedFile& file : manifest.files) total += file.size;
  }
  if (!FetchListed(fetcher, settings.url, catalogueFile, 0, total, progress, report,
                   fetched.catalogue)) {
    return report;
  }
  // The catalogue is opened from a folder, so the fetched bytes go to disk first. The folder is
  // declared before `offered` and therefore destroyed after it; keep that order, since `offered`
  // has its database open inside.
  const ScratchFolder scratch;
  std::string error;
  if (scratch.empty() || !WriteWholeFile(scratch.path() / kCatalogueName, fetched.catalogue, error)) {
    report.outcome = FeedOutcome::kInstallFailed;
    report.fault = scratch.empty() ? "no temporary folder" : error;
    return report;
  }
  ProductCatalog offered;
  if (offered.OpenProductDatabase(scratch.path(), CatalogKey()) != CatalogOpenResult::kOk) {
    return Refused(report, kCatalogueName, "the offered catalogue does not open or is damaged");
  }
  const std::optional<ModelFiles> after = ModelsOf(offered);
  if (!after) return Refused(report, kCatalogueName, "the offered catalogue's lists cannot be read");
  ProductCatalog current;
  std::optional<ModelFiles> before;
  // A current catalogue that does not open or cannot be read is no error: `before` stays empty,
  // and every file of the offered set shows as added.
  if (current.OpenProductDatabase(inUse.folder, CatalogKey()) == CatalogOpenResult::kOk) before = ModelsOf(current);
  report.changes = Changes(before.value_or(ModelFiles{}), *after);
  report.outcome = FeedOutcome::kNewerAvailable;
  return report;
}

}  // namespace

// Address and key fall back separately, so an address from the environment can go with the build's
// key. A key text that does not parse leaves `key` empty, which Check reports as not configured,
// while `keyText` still holds it for messages.
FeedSettings CurrentFeedSettings() {
  FeedSettings settings;
  settings.url = Variable(kFeedUrlVariable);
  if (settings.url.empty()) settings.url = std::string(BuildFeedUrl());
  settings.keyText = Variable(kFeedPublicKeyVariable);
  if (settings.keyText.empty()) settings.keyText = std::string(BuildFeedPublicKey());
  if (!settings.keyText.empty()) settings.key = ParseMinisignPublicKey(settings.keyText);
  return settings;
}

fs::path CurrentStoreRoot() {
  const std::string root = Variable(kFeedStoreVariable);
  return root.empty() ? UserDataFolder() : fs::path(root);
}

std::uint64_t ShippedSequence() { return BuildDataSequence(); }

std::string_view ProgramVersion() { return VELTARO_VERSION; }

DataSet CurrentDataSet(const fs::path& shippedFolder) {
  const FeedSettings settings = CurrentFeedSettings();
  return ChooseDataSet(shippedFolder, ShippedSequence(), settings.key, CurrentStoreRoot());
}

FeedReport CheckFeed(FeedFetcher& fetcher, const FeedSettings& settings, const DataSet& inUse,
                     const FeedProgress& progress) {
  // What was fetched is dropped on return; a later update fetches it all again.
  Fetched fetched;
  return Check(fetcher, settings, inUse, progress, false, fetched);
}

FeedReport UpdateFeed(FeedFetcher& fetcher, const FeedSettings& settings, const DataSet& inUse,
                      const fs::path& storeRoot, const FeedProgress& progress) {
  Fetched fetched;
  FeedReport report = Check(fetcher, settings, inUse, progress, true, fetched);
  // Each other outcome is final here, the report being already filled in by Check.
  if (report.outcome != FeedOutcome::kNewerAvailable) return report;
  const FeedManifest& manifest = *report.offered;

  std::uint64_t total = 0;
  // The same sum Check used for its progress, so the total does not jump between the catalogue and
  // the images.
  for (const FeedFile& file : manifest.files) total += file.size;
  FetchedSet set;
  set.manifestText = fetched.manifestText;
  set.signatureText = fetched.signatureText;
  set.source = settings.url;
  set.files.emplace(kCatalogueName, std::move(fetched.catalogue));
  // Starts with the catalogue, which Check has already fetched. Its size comes from the manifest
  // because the bytes themselves have just been moved into the set.
  std::uint64_t done = ListedFile(manifest, kCatalogueName)->size;
  for (const FeedFile& file : manifest.files) {
    if (file.path == kCatalogueName) continue;
    std::string bytes;
    // A file that fails ends the update with nothing installed; FetchListed has replaced the
    // kNewerAvailable outcome with its own.
    if (!FetchListed(fetcher, settings.url, file, done, total, progress, report, bytes)) return report;
    done += file.size;
    set.files.emplace(file.path, std::move(bytes));
  }

  // Every image through its profile's format check, from a folder laid out
  // as the set will be.
  const ScratchFolder scratch;
  std::string error;
  if (scratch.empty() || !WriteSetFiles(scratch.path(), manifest, set.files, error)) {
    report.outcome = FeedOutcome::kInstallFailed;
    report.fault = scratch.empty() ? "no temporary folder" : error;
    return report;
  }
  for (const FeedFile& file : manifest.files) {
    if (file.path == kCatalogueName) continue;
    const std::u16string path16 = ToUtf16(file.path);
    const DeviceProfile* profile = ProfileOfImage(path16);
    const PreparedUpload prepared = PrepareUpload(*profile, SetFilePath(scratch.path(), file.path));
    // Only the presence of a plan matters here: it shows that the image passed, and the plan
    // itself is not used.
    if (!prepared.plan) {
      return Refused(report, file.path, file.path + " is no valid " + ToUtf8(profile->displayName) + " image");
    }
  }

  // The signed text goes along unchanged in `set`, next to the manifest parsed from it.
  report.install = FeedStore(storeRoot).Install(manifest, set);
  // A set that is already there counts as success, as when another program installed it between
  // the check and this call; `install` still tells the two cases apart.
  if (report.install.fault != InstallFault::kNone && report.install.fault != InstallFault::kAlreadyThere) {
    report.outcome = FeedOutcome::kInstallFailed;
    report.fault = report.install.fault == InstallFault::kNoStore ? "no folder for the downloaded sets"
                                                                   : report.install.detail;
    return report;
  }
  report.outcome = FeedOutcome::kInstalled;
  return report;
}

}  // namespace veltaro::feed
