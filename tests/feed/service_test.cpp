// Checking and installing feeds that tools/make_feed.py made from the
// shipped catalogue and images (plus one image and its catalogue row),
// served by a fake fetcher; the store's rules under failure and under two
// installers; the start-up choice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "feed/feed_service.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/row_name.h"
#include "veltaro_version.h"

namespace veltaro::feed {
namespace {

namespace fs = std::filesystem;
using veltaro::testing::FakeFetcher;
using veltaro::testing::FeedOptions;
using veltaro::testing::KeyPair;
using veltaro::testing::ReadBytes;
using veltaro::testing::WriteBytes;

// The one image that ExtraRelease has and PlainRelease lacks. Tests damage, withhold or look for
// this file to tell the two sets apart.
const std::string kExtraPath = std::string("Firmware/") + veltaro::testing::kExtraImage + ".eup";

// Keys and the two release folders are made once per suite and only read. The scratch folder, and
// with it the store, belongs to a single test, since gtest makes a new fixture object for each, so
// every test starts without an installed set.
class FeedService : public ::testing::Test {
 public:
  // The flag of MakeRelease decides whether the extra image and its catalogue row are put in.
  // UpdateTable is a suite of its own and runs this again for itself.
  static void SetUpTestSuite() {
    suite_ = new veltaro::testing::ScratchDir();
    maker_ = new KeyPair(veltaro::testing::MakeKeyPair(suite_->Path(), "maker"));
    other_ = new KeyPair(veltaro::testing::MakeKeyPair(suite_->Path(), "other"));
    ASSERT_TRUE(veltaro::testing::MakeRelease(PlainRelease(), false));
    ASSERT_TRUE(veltaro::testing::MakeRelease(ExtraRelease(), true));
  }
  static void TearDownTestSuite() {
    delete maker_;
    delete other_;
    delete suite_;
  }
  // Shared by the whole suite and not to be changed: a test that wants to damage a release copies
  // it into its own scratch folder first.
  static fs::path PlainRelease() { return suite_->Path() / "release-plain"; }
  static fs::path ExtraRelease() { return suite_->Path() / "release-extra"; }

  // Only names the folder. It does not exist until the first install creates it, and some tests
  // rely on that to have no store at all.
  fs::path Store() const { return scratch_.Path() / "store"; }

  // A feed made by make_feed.py from `release` into a new folder.
  fs::path MakeFeed(const fs::path& release, const FeedOptions& options, const KeyPair& keys) {
    // A new number per call (feed-0, feed-1 and so on), so one test can make several feeds without
    // mixing their files.
    const fs::path out = scratch_.Path() / ("feed-" + std::to_string(feeds_++));
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(veltaro::testing::MakeFeed(release, out, keys, options));
    return out;
  }
  // The usual feed: signed by the maker's key, the one Settings and InUse trust, with only the
  // sequence chosen.
  fs::path MakeFeed(const fs::path& release, std::uint64_t sequence) {
    FeedOptions options;
    options.sequence = sequence;
    return MakeFeed(release, options, *maker_);
  }

  // Installs a feed folder straight into the store (as a verified download would).
  InstallResult InstallDirect(const fs::path& feedFolder) {
    // Goes past UpdateFeed and with it the signature check, so a test can also put a set into the
    // store that the trusted key did not sign. The manifest must parse, since the result is used
    // unchecked.
    const FetchedSet set = veltaro::testing::LoadSet(feedFolder, veltaro::testing::kFeedUrl);
    return FeedStore(Store()).Install(*ParseFeedManifest(set.manifestText).manifest, set);
  }

  FeedSettings Settings() const { return FeedSettings{veltaro::testing::kFeedUrl, maker_->key, {}}; }
  // Chooses again from what is on disk, as a program start would. The shipped files count as
  // sequence 1 here, so any intact set in the store with a higher sequence and the maker's
  // signature comes before them.
  DataSet InUse() const { return ChooseDataSet(veltaro::testing::BinDir(), 1, maker_->key, Store()); }

  // No incoming folder is left in the store.
  ::testing::AssertionResult NoIncoming() const {
    // With an error_code a missing sets folder ends the loop instead of throwing, and counts as
    // success: where there is no folder, nothing can be left behind.
    std::error_code code;
    for (fs::directory_iterator it(Store() / "sets", code), end; !code && it != end; it.increment(code)) {
      if (it->path().filename().string().starts_with(".incoming")) {
        return ::testing::AssertionFailure() << "left behind: " << it->path();
      }
    }
    return ::testing::AssertionSuccess();
  }

  static veltaro::testing::ScratchDir* suite_;
  static KeyPair* maker_;
  static KeyPair* other_;
  veltaro::testing::ScratchDir scratch_;
  int feeds_ = 0;
};

veltaro::testing::ScratchDir* FeedService::suite_ = nullptr;
KeyPair* FeedService::maker_ = nullptr;
KeyPair* FeedService::other_ = nullptr;

// ---- One table over UpdateFeed: set 5 (the shipped files) is in use, and
// the feed offers a set made from the shipped files plus one image. ----

struct UpdateRow {
  // The defaults describe a good feed with sequence 6, one above the set in use, so each row names
  // only what differs. The three damage hooks act at different times: damageRelease before the
  // feed is made, so hashes and signature fit the damaged bytes; damageFeed on the signed feed
  // folder; damageServed on what the fetcher offers.
  std::string name;
  std::uint64_t sequence = 6;
  std::string minimumVersion = "1.0";
  void (*damageRelease)(const fs::path& release) = nullptr;
  void (*damageFeed)(const fs::path& feed) = nullptr;
  void (*damageServed)(FakeFetcher& fetcher) = nullptr;
  FeedOutcome outcome = FeedOutcome::kInstalled;
  std::string file = {};  // the file the report blames
};

// Adds the row to the FeedService fixture. Each row is a test of its own, with a new store.
class UpdateTable : public FeedService, public ::testing::WithParamInterface<UpdateRow> {};

// Signs the manifest as it now stands. With the maker's key a changed manifest passes the
// signature check and must be caught by a later one; with the other key the signature is sound but
// not from the trusted key.
void Resign(const fs::path& feed, const KeyPair& keys) {
  WriteBytes(feed / kSignatureName, veltaro::testing::SignWithTool(keys, feed / kManifestName, false, "resigned"));
}

// Set 5 is put in the store, one feed is offered, and UpdateFeed must either install it whole or
// leave the store as it was. The final state is read back from disk as well as from the report.
TEST_P(UpdateTable, InstallsOnlyAWholeVerifiedNewerSet) {
  const UpdateRow& row = GetParam();
  ASSERT_EQ(InstallDirect(MakeFeed(PlainRelease(), 5)).fault, InstallFault::kNone);
  const DataSet inUse = InUse();
  ASSERT_EQ(inUse.sequence, 5u);

  const fs::path release = scratch_.Path() / "release";
  // A copy, since the damage hook writes to it and the release is shared by all rows.
  fs::copy(ExtraRelease(), release, fs::copy_options::recursive);
  if (row.damageRelease) row.damageRelease(release);
  FeedOptions options;
  options.sequence = row.sequence;
  options.minimumVersion = row.minimumVersion;
  // Made after damageRelease on purpose: the manifest then lists the hashes of the damaged files,
  // and only a check of their content can refuse them.
  const fs::path feed = MakeFeed(release, options, *maker_);
  if (row.damageFeed) row.damageFeed(feed);
  FakeFetcher fetcher;
  fetcher.Serve(feed);
  if (row.damageServed) row.damageServed(fetcher);

  const FeedReport report = UpdateFeed(fetcher, Settings(), inUse, Store());
  EXPECT_EQ(report.outcome, row.outcome) << report.fault;
  EXPECT_EQ(report.file, row.file) << report.fault;
  // The set in use when the update began, so it stays 5 even in the row that installs 6.
  EXPECT_EQ(report.sequenceInUse, 5u);
  // Every refusal says why in words.
  EXPECT_EQ(report.fault.empty(),
            row.outcome == FeedOutcome::kInstalled || row.outcome == FeedOutcome::kUpToDate)
      << report.fault;
  EXPECT_TRUE(NoIncoming());

  // A second choice from disk after the update, to compare with the one made before it.
  const DataSet chosen = InUse();
  if (row.outcome == FeedOutcome::kInstalled) {
    // Newest first. The set that was in use is kept next to the new one, to fall back on if the
    // new one is altered later.
    EXPECT_EQ(FeedStore(Store()).Sequences(), (std::vector<std::uint64_t>{6, 5}));
    EXPECT_EQ(chosen.sequence, 6u);
    EXPECT_FALSE(chosen.shipped);
    EXPECT_EQ(chosen.folder, report.install.folder);
    EXPECT_EQ(chosen.source, veltaro::testing::kFeedUrl);
    EXPECT_EQ(chosen.published, "2026-12-01");
    ASSERT_TRUE(report.offered);
    // Each listed file is compared byte for byte with the release it came from, which covers
    // fetching and storing in one go.
    for (const FeedFile& file : report.offered->files) {
      EXPECT_EQ(ReadBytes(chosen.folder / file.path), ReadBytes(release / file.path)) << file.path;
    }
    EXPECT_EQ(ReadBytes(chosen.folder / kManifestName), ReadBytes(feed / kManifestName));
    // The two releases differ in one image for one model, so there must be exactly one change,
    // with one name added and nothing removed.
    ASSERT_EQ(report.changes.size(), 1u);
    EXPECT_EQ(report.changes[0].model, veltaro::testing::kExtraModel);
    EXPECT_EQ(report.changes[0].added, std::vector<std::u16string>{u"Tempest60A_V9_9"});
    EXPECT_TRUE(report.changes[0].removed.empty());
  } else {
    // The last good set stays, untouched, and stays in use.
    EXPECT_EQ(FeedStore(Store()).Sequences(), std::vector<std::uint64_t>{5});
    EXPECT_EQ(chosen.sequence, 5u);
    // The same folder as before, not only the same sequence.
    EXPECT_EQ(chosen.folder, inUse.folder);
  }
}

// The file column separates the checks. A bad signature blames the signature file, a bad path the
// manifest, and a bad hash, size or content the file itself. Sequence 4 against 5 in use is a
// rollback, while 5 against 5 is up to date and no fault. Refusals for the sequence or the program
// version name no file.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateTable,
    ::testing::Values(
        UpdateRow{.name = "newer set installed"},
        UpdateRow{.name = "bad signature",
                  .damageFeed = [](const fs::path& feed) {
                    // A space at the end leaves the JSON valid, so only the signature over the
                    // exact bytes can notice it.
                    WriteBytes(feed / kManifestName, ReadBytes(feed / kManifestName) + " ");
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kSignatureName},
        UpdateRow{.name = "signed by another key",
                  .damageFeed = [](const fs::path& feed) { Resign(feed, *FeedService::other_); },
                  .outcome = FeedOutcome::kRefused,
                  .file = kSignatureName},
        UpdateRow{.name = "a file whose hash differs",
                  .damageFeed = [](const fs::path& feed) {
                    std::string bytes = ReadBytes(feed / kExtraPath);
                    // Flips one bit in the middle. The size still fits the manifest, so the hash
                    // alone has to find it.
                    bytes[bytes.size() / 2] ^= 0x01;
                    WriteBytes(feed / kExtraPath, bytes);
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kExtraPath},
        UpdateRow{.name = "a truncated file",
                  .damageFeed = [](const fs::path& feed) {
                    const std::string bytes = ReadBytes(feed / kExtraPath);
                    // Seven bytes short: the bytes that remain are right, but the file no longer
                    // has the size and hash in the manifest.
                    WriteBytes(feed / kExtraPath, bytes.substr(0, bytes.size() - 7));
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kExtraPath},
        UpdateRow{.name = "a truncated catalogue",
                  .damageFeed = [](const fs::path& feed) {
                    const std::string bytes = ReadBytes(feed / kCatalogueName);
                    // Keeps the first 4096 bytes, so the start of the file is still genuine.
                    WriteBytes(feed / kCatalogueName, bytes.substr(0, 4096));
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kCatalogueName},
        UpdateRow{.name = "a path that leaves the folder",
                  .damageFeed = [](const fs::path& feed) {
                    std::string text = ReadBytes(feed / kManifestName);
                    // Changes only the path of the extra image and leaves the rest of the manifest
                    // valid.
                    text.replace(text.find(kExtraPath), kExtraPath.size(), "Firmware/../../evil.eup");
                    WriteBytes(feed / kManifestName, text);
                    // Signed again with the trusted key. Without this the signature would be
                    // refused first and the path rule not reached.
                    Resign(feed, *FeedService::maker_);
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kManifestName},
        UpdateRow{.name = "a rollback", .sequence = 4, .outcome = FeedOutcome::kRollbackRefused},
        UpdateRow{.name = "the same sequence", .sequence = 5, .outcome = FeedOutcome::kUpToDate},
        UpdateRow{.name = "for a newer program", .minimumVersion = "99.0",
                  .outcome = FeedOutcome::kNeedsNewerProgram},
        UpdateRow{.name = "catalogue damaged",
                  .damageRelease = [](const fs::path& release) {
                    std::string bytes = ReadBytes(release / kCatalogueName);
                    // Inverts the 100 bytes from 5000 to 5099. The start of the file stays whole
                    // and, because the feed is made afterwards, its hash matches, so the refusal
                    // has to come from reading the catalogue.
                    for (std::size_t i = 5000; i < 5100; ++i) bytes[i] = static_cast<char>(~bytes[i]);
                    WriteBytes(release / kCatalogueName, bytes);
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kCatalogueName},
        UpdateRow{.name = "catalogue under another key",
                  .damageRelease = [](const fs::path& release) {
                    // The shipped catalogue is removed first, so the one written next holds only
                    // the plain schema under the fixture key.
                    fs::remove(release / kCatalogueName);
                    ASSERT_TRUE(veltaro::testing::WriteWithShell(release / kCatalogueName,
                                                                 veltaro::testing::kFixtureKey,
                                                                 veltaro::testing::kPlainSchema));
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kCatalogueName},
        UpdateRow{.name = "image malformed",
                  .damageRelease = [](const fs::path& release) {
                    // Correctly hashed and signed text that is no firmware image. It must be
                    // refused for its content, not for a mismatch with the manifest.
                    WriteBytes(release / kExtraPath, "this is no image\n");
                  },
                  .outcome = FeedOutcome::kRefused,
                  .file = kExtraPath},
        UpdateRow{.name = "a file the server does not have",
                  .damageServed = [](FakeFetcher& fetcher) {
                    // The manifest still lists the image but its address is no longer served. That
                    // is a failed fetch and not a refusal, and the report names the file that
                    // could not be had.
                    fetcher.Remove(ResolveFeedFile(veltaro::testing::kFeedUrl, kExtraPath));
                  },
                  .outcome = FeedOutcome::kFetchFailed,
                  .file = kExtraPath},
        UpdateRow{.name = "no signature on the server",
                  .damageServed = [](FakeFetcher& fetcher) {
                    fetcher.Remove(ResolveFeedFile(veltaro::testing::kFeedUrl, kSignatureName));
                  },
                  .outcome = FeedOutcome::kFetchFailed,
                  .file = kSignatureName}),
    veltaro::test::RowName());

// Checking compares the offered catalogue with the one in use to name the images that would come
// and go. It must do so without downloading an image or writing to the store.
TEST_F(FeedService, CheckTellsTheChangesAndFetchesNoImage) {
  const DataSet shipped = InUse();
  ASSERT_TRUE(shipped.shipped);
  FakeFetcher fetcher;
  fetcher.Serve(MakeFeed(ExtraRelease(), 6));
  const FeedReport report = CheckFeed(fetcher, Settings(), shipped);
  EXPECT_EQ(report.outcome, FeedOutcome::kNewerAvailable) << report.fault;
  ASSERT_EQ(report.changes.size(), 1u);
  EXPECT_EQ(report.changes[0].added, std::vector<std::u16string>{u"Tempest60A_V9_9"});
  // Image addresses are the ones with /Firmware/ in them; the manifest, signature and catalogue
  // may be requested.
  for (const std::string& url : fetcher.Requested()) EXPECT_EQ(url.find("/Firmware/"), std::string::npos) << url;
  EXPECT_TRUE(FeedStore(Store()).Sequences().empty());

  // The other way round: the offered set lacks an image the one in use has.
  ASSERT_EQ(InstallDirect(MakeFeed(ExtraRelease(), 6)).fault, InstallFault::kNone);
  FakeFetcher older;
  // Older in content only: it lacks the extra image, but its sequence 7 is above the installed 6,
  // so it is offered as newer and the image shows up as removed.
  older.Serve(MakeFeed(PlainRelease(), 7));
  const FeedReport removal = CheckFeed(older, Settings(), InUse());
  EXPECT_EQ(removal.outcome, FeedOutcome::kNewerAvailable) << removal.fault;
  ASSERT_EQ(removal.changes.size(), 1u);
  EXPECT_TRUE(removal.changes[0].added.empty());
  EXPECT_EQ(removal.changes[0].removed, std::vector<std::u16string>{u"Tempest60A_V9_9"});
}

// Without an address or a usable key the check ends before the network is touched. An address with
// plain http counts as configured but ends as a failed fetch, again with no request made.
TEST_F(FeedService, NotConfiguredWithoutAddressOrKeyAndNothingFetched) {
  FakeFetcher fetcher;
  EXPECT_EQ(CheckFeed(fetcher, FeedSettings{"", maker_->key, {}}, InUse()).outcome, FeedOutcome::kNotConfigured);
  // No key, but the text of one that could not be read: this is not configured either, just like
  // an empty address.
  EXPECT_EQ(CheckFeed(fetcher, FeedSettings{veltaro::testing::kFeedUrl, std::nullopt, "junk"}, InUse()).outcome,
            FeedOutcome::kNotConfigured);
  EXPECT_TRUE(fetcher.Requested().empty());
  const FeedReport insecure = CheckFeed(fetcher, FeedSettings{"http://feeds.example.test/feed.json", maker_->key, {}},
                                        InUse());
  EXPECT_EQ(insecure.outcome, FeedOutcome::kFetchFailed);
  EXPECT_EQ(insecure.fetch.fault, FetchFault::kInsecureAddress);
  EXPECT_TRUE(fetcher.Requested().empty());
}

// Runs one update to its end and a second one that the progress callback stops at the extra image.
TEST_F(FeedService, ProgressCountsTheWholeSetAndStoppingInstallsNothing) {
  const fs::path feed = MakeFeed(ExtraRelease(), 6);
  FakeFetcher fetcher;
  fetcher.Serve(feed);
  const ManifestParse parse = ParseFeedManifest(ReadBytes(feed / kManifestName));
  ASSERT_TRUE(parse.manifest);
  std::uint64_t total = 0;
  // Sums the files the manifest lists. The manifest and its signature are not part of it, and the
  // last progress call has to arrive at exactly this number.
  for (const FeedFile& file : parse.manifest->files) total += file.size;
  // Taken before the first update, so the second one again starts from the shipped files and has a
  // set to fetch.
  const DataSet shipped = InUse();

  std::uint64_t last = 0;
  bool ordered = true;
  std::uint64_t seenTotal = 0;
  const FeedReport report =
      UpdateFeed(fetcher, Settings(), shipped, Store(), [&](std::string_view, std::uint64_t received, std::uint64_t all) {
        // Received bytes run on across files. A count that began again at 0 with each file would
        // make ordered false, and it stays false from then on.
        ordered = ordered && received >= last;
        last = received;
        seenTotal = all;
        return true;
      });
  EXPECT_EQ(report.outcome, FeedOutcome::kInstalled) << report.fault;
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, total);
  EXPECT_EQ(seenTotal, total);

  // A store of its own, because set 6 is already in the first one.
  const fs::path store2 = scratch_.Path() / "store2";
  std::string stoppedAt;
  const FeedReport stopped = UpdateFeed(fetcher, Settings(), shipped, store2,
                                        [&](std::string_view file, std::uint64_t, std::uint64_t) {
                                          stoppedAt = file;
                                          // Says stop at the first report for the extra image.
                                          // stoppedAt keeps the file of the last call, so the
                                          // check below also shows that no other file was reported
                                          // after the stop.
                                          return file != kExtraPath;
                                        });
  EXPECT_EQ(stopped.outcome, FeedOutcome::kStopped);
  EXPECT_EQ(stoppedAt, kExtraPath);
  EXPECT_TRUE(FeedStore(store2).Sequences().empty());
}

// ---- The store ----

TEST_F(FeedService, AFailedWriteLeavesTheLastGoodSetInUse) {
  // Gives the store a good set 5, then tries to install set 6 under three conditions in which
  // writing fails.
  ASSERT_EQ(InstallDirect(MakeFeed(PlainRelease(), 5)).fault, InstallFault::kNone);
  const fs::path feed6 = MakeFeed(ExtraRelease(), 6);
  const FetchedSet set = veltaro::testing::LoadSet(feed6, veltaro::testing::kFeedUrl);
  const FeedManifest manifest = *ParseFeedManifest(set.manifestText).manifest;

  // A disk that fills up part-way: no file may grow past 4 KiB (a limit
  // root is held to as well), so the catalogue's write fails.
  {
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write returns an error instead, and that is what the store has to handle.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const InstallResult result = FeedStore(Store()).Install(manifest, set);
    // Put back right after the install, so that nothing else in the test process runs under the
    // 4096 byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result.fault, InstallFault::kWriteFailed);
    EXPECT_FALSE(result.detail.empty());
  }
  // A store whose sets folder cannot be written (permissions hold only
  // when not root).
  if (geteuid() != 0) {
    // Without write permission no new entry can be made in the folder, so the install fails at its
    // start and not part-way.
    fs::permissions(Store() / "sets", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(FeedStore(Store()).Install(manifest, set).fault, InstallFault::kWriteFailed);
    // Needed again for the clean-up of the scratch folder, which has to delete what is in here.
    fs::permissions(Store() / "sets", fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_TRUE(NoIncoming());
  EXPECT_EQ(FeedStore(Store()).Sequences(), std::vector<std::uint64_t>{5});
  EXPECT_EQ(InUse().sequence, 5u);

  // A file where the sets folder belongs: nothing can be installed, and
  // the shipped files stay in use.
  const fs::path blocked = scratch_.Path() / "blocked";
  fs::create_directories(blocked);
  // A regular file with the name of the sets folder, so neither creating the folder nor listing it
  // can work.
  WriteBytes(blocked / "sets", "not a folder");
  FakeFetcher fetcher;
  fetcher.Serve(feed6);
  // The set in use still comes from the good store and only the target is blocked. Fetching and
  // checking therefore succeed and the fault is the install alone.
  const FeedReport report = UpdateFeed(fetcher, Settings(), InUse(), blocked);
  EXPECT_EQ(report.outcome, FeedOutcome::kInstallFailed);
  EXPECT_EQ(report.install.fault, InstallFault::kWriteFailed);
  const DataSet chosen = ChooseDataSet(veltaro::testing::BinDir(), 1, maker_->key, blocked);
  EXPECT_TRUE(chosen.shipped);
}

// Four installers run at once on one store, two with set 6 and two with set 7. Whatever the order,
// each set must be installed once and be whole, and nothing half-written may remain.
TEST_F(FeedService, TwoInstallersAtOnceLeaveWholeSetsAndOneCurrent) {
  const FetchedSet set6 = veltaro::testing::LoadSet(MakeFeed(ExtraRelease(), 6), veltaro::testing::kFeedUrl);
  const FetchedSet set7 = veltaro::testing::LoadSet(MakeFeed(ExtraRelease(), 7), veltaro::testing::kFeedUrl);
  const FeedManifest manifest6 = *ParseFeedManifest(set6.manifestText).manifest;
  const FeedManifest manifest7 = *ParseFeedManifest(set7.manifestText).manifest;
  // The outcome depends on timing, so the race is run five times, each in a store folder that does
  // not exist yet.
  for (int round = 0; round < 5; ++round) {
    const fs::path root = scratch_.Path() / ("race-" + std::to_string(round));
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed and the vector must not grow meanwhile.
    std::vector<InstallResult> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      // i is captured by value because the loop goes on changing it while the threads run; the
      // rest outlives them and is taken by reference.
      threads.emplace_back([&, i] {
        // Each installer its own store object, as two programs would have.
        FeedStore store(root);
        results[i] = i % 2 == 0 ? store.Install(manifest6, set6) : store.Install(manifest7, set7);
      });
    }
    // All threads must be done before their results are read.
    for (std::thread& thread : threads) thread.join();
    int installed6 = 0;
    int installed7 = 0;
    for (int i = 0; i < 4; ++i) {
      // The slower installer of a pair may find its set already there, which is no failure. Any
      // other fault means the installers got in each other's way.
      ASSERT_TRUE(results[i].fault == InstallFault::kNone || results[i].fault == InstallFault::kAlreadyThere)
          << results[i].detail;
      // Even numbers installed set 6 and odd ones set 7, as in the threads above. The sums must be
      // 1 each: two would mean one set was installed twice, none that both installers left it to
      // the other.
      if (results[i].fault == InstallFault::kNone) ++(i % 2 == 0 ? installed6 : installed7);
    }
    EXPECT_EQ(installed6, 1);
    EXPECT_EQ(installed7, 1);
    EXPECT_EQ(FeedStore(root).Sequences(), (std::vector<std::uint64_t>{7, 6}));
    const auto newest = FeedStore(root).NewestVerified(maker_->key, 1);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->sequence, 7u);
    // Each set whole: the older one verifies on its own too.
    EXPECT_EQ(FeedStore(root).NewestVerified(maker_->key, 1)->sequence, 7u);
    // The second argument is a lower bound that is not included: set 7 is not above 7, so nothing
    // is found.
    EXPECT_FALSE(FeedStore(root).NewestVerified(maker_->key, 7));
    // Takes the newest set away so that set 6 has to verify by itself.
    fs::remove_all(root / "sets" / "7");
    const auto older = FeedStore(root).NewestVerified(maker_->key, 1);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->sequence, 6u);
    std::error_code code;
    for (fs::directory_iterator it(root / "sets", code), end; !code && it != end; it.increment(code)) {
      EXPECT_FALSE(it->path().filename().string().starts_with(".incoming")) << it->path();
    }
  }
}

// Installing also tidies the sets folder: unfinished folders and sets beyond the two kept are
// removed, while a folder that is neither stays.
TEST_F(FeedService, StaleIncomingFoldersAndOlderSetsAreRemoved) {
  // What an installer that died half-way would leave: the prefix of an unfinished set and a
  // catalogue that is not whole.
  fs::create_directories(Store() / "sets" / ".incoming-left-by-a-crash" / "Firmware");
  WriteBytes(Store() / "sets" / ".incoming-left-by-a-crash" / "ProductData.db", "half");
  fs::create_directories(Store() / "sets" / "notes");
  // Installed one after another, each newer than the last. Of the four only the newest and the one
  // before it remain, 8 and 7.
  for (std::uint64_t sequence : {5, 6, 7, 8}) {
    const InstallResult result = InstallDirect(MakeFeed(PlainRelease(), sequence));
    ASSERT_EQ(result.fault, InstallFault::kNone) << result.detail;
    // A set's folder is named by its sequence in decimal, for example sets/5.
    EXPECT_EQ(result.folder, Store() / "sets" / std::to_string(sequence));
  }
  EXPECT_FALSE(fs::exists(Store() / "sets" / ".incoming-left-by-a-crash"));
  EXPECT_EQ(FeedStore(Store()).Sequences(), (std::vector<std::uint64_t>{8, 7}));
  EXPECT_TRUE(fs::exists(Store() / "sets" / "notes"));  // not the store's: left alone
  EXPECT_EQ(InUse().sequence, 8u);
  // The same set again is already there.
  EXPECT_EQ(InstallDirect(MakeFeed(PlainRelease(), 8)).fault, InstallFault::kAlreadyThere);
}

// The number alone must not decide which sets are kept. Sets 8 and 9 have higher sequences, but
// the trusted key did not sign them.
TEST_F(FeedService, NewerSetsTheKeyDoesNotVouchForDoNotPushOutANewOne) {
  FeedOptions options;
  for (std::uint64_t sequence : {8, 9}) {
    options.sequence = sequence;
    // Possible only because InstallDirect leaves out the signature check that UpdateFeed makes.
    ASSERT_EQ(InstallDirect(MakeFeed(PlainRelease(), options, *other_)).fault, InstallFault::kNone);
  }
  ASSERT_TRUE(InUse().shipped);  // signed by a key not trusted
  const InstallResult result = InstallDirect(MakeFeed(ExtraRelease(), 6));
  ASSERT_EQ(result.fault, InstallFault::kNone) << result.detail;
  // Set 8 went and set 6 stayed. Keeping the two highest numbers would have left 9 and 8 and
  // deleted 6, the only set here that the key vouches for.
  EXPECT_EQ(FeedStore(Store()).Sequences(), (std::vector<std::uint64_t>{9, 6}));
  EXPECT_EQ(InUse().sequence, 6u);
}

// An installed set is verified again at each choice. One that was changed on disk is passed over
// and the next older intact set is used.
TEST_F(FeedService, AnAlteredSetIsPassedOverForTheOlderOne) {
  ASSERT_EQ(InstallDirect(MakeFeed(PlainRelease(), 5)).fault, InstallFault::kNone);
  ASSERT_EQ(InstallDirect(MakeFeed(ExtraRelease(), 6)).fault, InstallFault::kNone);
  const fs::path set6 = Store() / "sets" / "6";
  ASSERT_EQ(InUse().sequence, 6u);

  // Each alteration comes with its undo, so every case starts from an intact set 6.
  struct Alteration {
    const char* name;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  // The good bytes, read before anything is changed, from which the undo steps restore the files.
  const std::string image = ReadBytes(set6 / kExtraPath);
  const std::string manifest = ReadBytes(set6 / kManifestName);
  // Covers a listed file that differs, a listed file that is missing, a file that is not listed,
  // and a manifest that no longer fits its signature. The unlisted image is a valid one, so it is
  // refused only for not being in the manifest.
  const Alteration alterations[] = {
      {"an image changed", [&] { WriteBytes(set6 / kExtraPath, image + "x"); },
       [&] { WriteBytes(set6 / kExtraPath, image); }},
      {"an image removed", [&] { fs::remove(set6 / kExtraPath); }, [&] { WriteBytes(set6 / kExtraPath, image); }},
      {"an unlisted image added", [&] { WriteBytes(set6 / "Firmware" / "Planted.eup", image); },
       [&] { fs::remove(set6 / "Firmware" / "Planted.eup"); }},
      {"feed.json changed", [&] { WriteBytes(set6 / kManifestName, manifest + " "); },
       [&] { WriteBytes(set6 / kManifestName, manifest); }},
  };
  for (const Alteration& alteration : alterations) {
    alteration.apply();
    EXPECT_EQ(InUse().sequence, 5u) << alteration.name;
    alteration.undo();
    // Back to 6 as soon as the bytes are right again: passing over a set neither deletes it nor
    // marks it as bad.
    EXPECT_EQ(InUse().sequence, 6u) << alteration.name;
  }
  // Signed by another key than the one trusted now: not used either.
  EXPECT_TRUE(ChooseDataSet(veltaro::testing::BinDir(), 1, other_->key, Store()).shipped);
}

// The shipped files are the fallback whenever the key, the store or a newer set is missing, and
// they carry the sequence the caller passes in.
TEST_F(FeedService, WithoutAFeedTheShippedFilesAreUsed) {
  const fs::path bin = veltaro::testing::BinDir();
  // Once without a key and once with one. As there is no store yet, both must give the same
  // answer.
  for (const auto& key : {std::optional<MinisignPublicKey>(), std::optional<MinisignPublicKey>(maker_->key)}) {
    const DataSet chosen = ChooseDataSet(bin, 3, key, Store());  // no store yet
    EXPECT_TRUE(chosen.shipped);
    EXPECT_EQ(chosen.folder, bin);
    EXPECT_EQ(chosen.sequence, 3u);
  }
  ASSERT_EQ(InstallDirect(MakeFeed(PlainRelease(), 5)).fault, InstallFault::kNone);
  EXPECT_TRUE(ChooseDataSet(bin, 3, std::nullopt, Store()).shipped);  // no key: no feed
  EXPECT_TRUE(ChooseDataSet(bin, 5, maker_->key, Store()).shipped);    // not above the shipped files
  // A feed set is used only if its sequence is above that of the shipped files: with set 5
  // installed, shipped 5 wins and shipped 4 loses.
  EXPECT_FALSE(ChooseDataSet(bin, 4, maker_->key, Store()).shipped);
  EXPECT_TRUE(ChooseDataSet(bin, 4, maker_->key, fs::path()).shipped);  // no store folder
}

// The guards in each block set a variable, or unset it when given nullopt, for that block only.
// The cases therefore do not leak into each other.
TEST_F(FeedService, SettingsComeFromTheEnvironmentBeforeTheBuild) {
  using veltaro::testing::EnvGuard;
  {
    EnvGuard url(kFeedUrlVariable, std::string("https://mirror.example.test/feed.json"));
    // The whole text of the key file, both lines, is accepted in the variable.
    EnvGuard key(kFeedPublicKeyVariable, maker_->publicKeyText);
    const FeedSettings settings = CurrentFeedSettings();
    EXPECT_EQ(settings.url, "https://mirror.example.test/feed.json");
    ASSERT_TRUE(settings.key);
    EXPECT_EQ(settings.key->key, maker_->key.key);
  }
  {
    EnvGuard key(kFeedPublicKeyVariable, std::string("not a key"));
    const FeedSettings settings = CurrentFeedSettings();
    EXPECT_FALSE(settings.key);
    // The unreadable text is kept although no key came of it, so a wrong key can be told from one
    // that was not given.
    EXPECT_EQ(settings.keyText, "not a key");
  }
  {
    EnvGuard store(kFeedStoreVariable, Store().string());
    EXPECT_EQ(CurrentStoreRoot(), Store());
  }
  {
    // The store variable goes before the data folder, so it has to be unset for the rest of this
    // block to be reached.
    EnvGuard store(kFeedStoreVariable, std::nullopt);
    EnvGuard data("XDG_DATA_HOME", std::string("/xdg/data"));
    EXPECT_EQ(CurrentStoreRoot(), fs::path("/xdg/data/veltaro-pclink"));
    // The XDG rules accept absolute paths only. A relative one is ignored and the folder under
    // HOME is used, here /home/driver/.local/share.
    EnvGuard relative("XDG_DATA_HOME", std::string("relative/data"));
    EnvGuard home("HOME", std::string("/home/driver"));
    EXPECT_EQ(UserDataFolder(), fs::path("/home/driver/.local/share/veltaro-pclink"));
    // With neither variable usable the result is an empty path, the case in which ChooseDataSet
    // falls back on the shipped files.
    EnvGuard noHome("HOME", std::nullopt);
    EXPECT_TRUE(UserDataFolder().empty());
  }
  // The version that a feed's minimumProgramVersion is held against must be the one this program
  // was built as.
  EXPECT_EQ(ProgramVersion(), VELTARO_VERSION);
}

}  // namespace
}  // namespace veltaro::feed
