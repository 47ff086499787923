// The window menu's "Check for firmware updates…" item through the
// presenter, over the release feed's client and a fetcher that serves a
// signed feed from memory: the item only with a feed address, no request
// before it is chosen, the question that names what a newer set changes,
// Yes installing it and the lists then coming from it (and an UPDATE
// writing its new image), No installing nothing, every failure as its own
// box with the set in use kept, and the item doing nothing during an upload.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "feed/feed_fetcher.h"
#include "feed/feed_manifest.h"
#include "feed/feed_service.h"
#include "feed/feed_store.h"
#include "presenter/release_feed/release_feed_client.h"
#include "sim/sample_devices.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"
#include "tests/update/upload_kinds.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Entries;
using test::Utf8;
using Strings = std::vector<std::string>;

constexpr char16_t kTitle[] = u"Veltaro Racing PC Link";
constexpr char kCatalogueKey[] = "feed-bench-key";
constexpr char kFeedUrl[] = "https://feeds.example.test/pclink/feed.json";
constexpr char kImagePath[] = "Firmware/EscImage.eup";
// The set the window starts with, and the newer one the feed offers.
constexpr std::uint64_t kInUse = 3;
constexpr std::uint64_t kNewer = 4;

std::string Base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string_view Chars(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// A throwaway minisign key that signs feed.json the way the release step
// does (algorithm "Ed": the message itself).
class SigningKey {
 public:
  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_, secret_);
    randombytes_buf(id_, sizeof(id_));
  }
  std::string PublicKeyText() const {
    return Base64("Ed" + std::string(Chars(id_, 8)) + std::string(Chars(public_, 32)));
  }
  std::string Sign(std::string_view message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_);
    const std::string trusted = "timestamp:1765000000\tfile:feed.json";
    const std::string global = std::string(Chars(signature, sizeof(signature))) + trusted;
    unsigned char globalSignature[crypto_sign_BYTES];
    crypto_sign_detached(globalSignature, nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                         global.size(), secret_);
    return "untrusted comment: signature from a test key\n" +
           Base64("Ed" + std::string(Chars(id_, 8)) + std::string(Chars(signature, sizeof(signature)))) +
           "\ntrusted comment: " + trusted + "\n" + Base64(Chars(globalSignature, sizeof(globalSignature))) +
           "\n";
  }

 private:
  unsigned char public_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_[crypto_sign_SECRETKEYBYTES];
  unsigned char id_[8];
};

// Serves bodies by address; anything else is a 404. Every request is kept.
class MemoryFetcher final : public feed::FeedFetcher {
 public:
  feed::FetchResult Fetch(const std::string& url, std::uint64_t,
                          const feed::FetchProgress& progress) override {
    requested.push_back(url);
    const auto found = bodies.find(url);
    if (found == bodies.end()) return {feed::FetchFault::kHttpStatus, 404, "Not Found", {}};
    if (progress && !progress(found->second.size(), found->second.size())) {
      return {feed::FetchFault::kStopped, 0, {}, {}};
    }
    return {feed::FetchFault::kNone, 200, {}, found->second};
  }
  std::map<std::string, std::string> bodies;
  std::vector<std::string> requested;
};

testing::Bytes4 Ints(const sim::VersionBytes& bytes) { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }

// The catalogue in use lists "Old" (what the sample ESC runs) and "Gone"
// for the sample ESC's model; the offered one keeps "Old", drops "Gone"
// and adds "EscImage", the upload tests' five-packet image.
std::string Catalogue(bool offered) {
  std::string sql = testing::kPlainSchema;
  sql += testing::DeviceRow("Bench ESC", 1, Ints(sim::kSampleEscHardware), 1);
  sql += testing::FirmwareRow("V1.0", "Old", "Bench ESC", Ints(sim::kSampleEscSoftware), 1);
  if (offered) {
    sql += testing::FirmwareRow("V2.0", "EscImage", "Bench ESC", Ints(test::EscKind().wire[0].software), 1);
  } else {
    sql += testing::FirmwareRow("V0.9", "Gone", "Bench ESC", {9, 9, 9, 1}, 1);
  }
  return sql;
}

// Each catalogue written once by the sqlcipher shell; the cases copy them.
const fs::path& CatalogueFile(bool offered) {
  static testing::ScratchDir folders[2];
  static const ::testing::AssertionResult written[2] = {
      testing::WriteWithShell(folders[0].DatabasePath(), kCatalogueKey, Catalogue(false)),
      testing::WriteWithShell(folders[1].DatabasePath(), kCatalogueKey, Catalogue(true))};
  EXPECT_TRUE(written[offered ? 1 : 0]);
  static const fs::path paths[2] = {folders[0].DatabasePath(), folders[1].DatabasePath()};
  return paths[offered ? 1 : 0];
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the feed offers: feed.json's fields and the set's files.
struct Offer {
  std::uint64_t sequence = kNewer;
  std::string published = "2026-12-01";
  std::string minimumVersion = "1.0";
  std::map<std::string, std::string> files;
};

// The folder the window starts from (the catalogue in use, an empty
// Firmware folder), the user's store, the fetcher and the feed client.
// Made before the presenter that reads them.
class FeedFolder {
 public:
  FeedFolder() {
    fs::copy_file(CatalogueFile(false), shipped.DatabasePath());
    fs::create_directory(shipped.Path() / "Firmware");
    settings.url = kFeedUrl;
    settings.keyText = signer.PublicKeyText();
    settings.key = feed::ParseMinisignPublicKey(settings.keyText);
    EXPECT_TRUE(settings.key.has_value());
    offer.files[feed::kCatalogueName] = ReadFile(CatalogueFile(true));
    offer.files[kImagePath] = test::EscKind().fivePackets;
  }
  std::shared_ptr<FeedClient> MakeClient() {
    return std::make_shared<ReleaseFeedClient>(
        fetcher, settings, store.Path(),
        feed::DataSet{.folder = shipped.Path(), .sequence = kInUse, .shipped = true, .source = {},
                      .published = {}});
  }

  testing::EnvGuard key{kCatalogKeyVariable, std::string(kCatalogueKey)};
  testing::ScratchDir shipped;
  testing::ScratchDir store;
  SigningKey signer;
  feed::FeedSettings settings;
  std::shared_ptr<MemoryFetcher> fetcher = std::make_shared<MemoryFetcher>();
  Offer offer;
};

std::string FileUrl(std::string_view path) { return feed::ResolveFeedFile(kFeedUrl, path); }

class FeedItem : public FeedFolder, public test::PresenterTest {
 public:
  FeedItem() : PresenterTest(shipped.Path(), MakeClient()) {}

  void SetUp() override {
    Start();
    IdentifySample(DeviceKind::kEsc);
  }

  // Puts `offer` on the feed, signed with `by` (the trusted key unless given).
  void Publish(const Offer& what, const SigningKey* by = nullptr) {
    feed::FeedManifest manifest;
    manifest.sequence = what.sequence;
    manifest.published = what.published;
    manifest.minimumProgramVersion = what.minimumVersion;
    for (const auto& [path, bytes] : what.files) {
      manifest.files.push_back({path, bytes.size(), feed::Sha256Of(bytes)});
      fetcher->bodies[FileUrl(path)] = bytes;
    }
    const std::string text = feed::WriteFeedManifest(manifest);
    fetcher->bodies[kFeedUrl] = text;
    fetcher->bodies[FileUrl(feed::kSignatureName)] = (by ? *by : signer).Sign(text);
  }

  // Chooses the item and answers its question, if one comes, with `yes`;
  // then runs the window until the feed's boxes are closed and the device
  // is identified again.
  void Choose(bool yes) {
    window.answerYes = yes;
    window.ClearLog();
    window.boxes.clear();
    presenter.CheckForUpdates();
    window.Settle();
    ASSERT_TRUE(window.RunUntil([this] {
      return !shown().box && shown().feedItemEnabled && session.linkStage() == LinkStage::kIdentified;
    }));
  }

  Strings FirmwareList() {
    presenter.Select();
    window.Settle();
    return Entries(shown().firmwareCombo);
  }

  // The set in use is still the one the window started with.
  void ExpectSetInUseKept() {
    EXPECT_EQ(session.dataFolder(), shipped.Path());
    if (fs::is_directory(store.Path())) {
      EXPECT_TRUE(feed::FeedStore(store.Path()).Sequences().empty());
    }
    EXPECT_EQ(FirmwareList(), (Strings{"Old", "Gone"}));
    EXPECT_TRUE(shown().feedItemEnabled);
  }
};

using WithoutFeed = test::PresenterTest;

TEST_F(WithoutFeed, NoItemAndTheIntentDoesNothing) {
  EXPECT_FALSE(shown().feedItemShown);
  EXPECT_FALSE(shown().feedItemEnabled);
  Start();
  EXPECT_FALSE(shown().feedItemShown);
  presenter.CheckForUpdates();  // not shown: not chosen either
  window.Settle();
  EXPECT_EQ(window.jobs, 0);
  EXPECT_TRUE(window.boxes.empty());
}

// What the windows start with: the client only with a feed address, and
// the shipped folder while the store holds no set.
TEST(StartingFeed, ItemOnlyWithAnAddressAndTheShippedFolderWithoutASet) {
  testing::ScratchDir store;
  const testing::EnvGuard storeRoot(feed::kFeedStoreVariable, store.Path().string());
  const SigningKey signer;
  const testing::EnvGuard key(feed::kFeedPublicKeyVariable, signer.PublicKeyText());
  const fs::path shipped = test::BinDir();
  {
    const testing::EnvGuard url(feed::kFeedUrlVariable, std::nullopt);
    const StartingData start = StartingFeed(std::make_shared<MemoryFetcher>(), shipped);
    EXPECT_EQ(start.folder, shipped);
    EXPECT_EQ(start.feed, nullptr) << "an item without a feed address";
  }
  const testing::EnvGuard url(feed::kFeedUrlVariable, std::string(kFeedUrl));
  const StartingData start = StartingFeed(std::make_shared<MemoryFetcher>(), shipped);
  EXPECT_EQ(start.folder, shipped);
  EXPECT_NE(start.feed, nullptr);
  EXPECT_EQ(StartingFeed(nullptr, shipped).feed, nullptr) << "an item without a fetcher";
}

TEST_F(FeedItem, NothingIsFetchedUntilTheItemIsChosen) {
  Publish(offer);
  EXPECT_TRUE(shown().feedItemShown);
  EXPECT_TRUE(shown().feedItemEnabled);
  window.RunFor(test::milliseconds(3000));  // polling, identification, lists
  presenter.ChooseKind(DeviceKind::kBox);
  presenter.ChooseKind(DeviceKind::kEsc);
  window.RunFor(test::milliseconds(1000));
  EXPECT_TRUE(fetcher->requested.empty());
  EXPECT_EQ(window.jobs, 0);
}

TEST_F(FeedItem, YesInstallsTheNewerSetAndTheListsComeFromIt) {
  Publish(offer);
  EXPECT_EQ(FirmwareList(), (Strings{"Old", "Gone"}));
  Choose(true);

  ASSERT_EQ(window.boxes.size(), 2u) << ::testing::PrintToString(window.log);
  const MessageBoxState& question = window.boxes[0];
  EXPECT_TRUE(question.question);
  EXPECT_EQ(question.icon, MessageIcon::kQuestion);
  EXPECT_EQ(question.caption, kTitle);
  EXPECT_EQ(Utf8(question.text),
            "A new firmware list is available: set 4 (published 2026-12-01).\n\n"
            "Bench ESC: adds EscImage; removes Gone\n\n"
            "Download and install it now?");
  EXPECT_FALSE(window.boxes[1].question);
  EXPECT_EQ(window.boxes[1].icon, MessageIcon::kInformation);
  EXPECT_EQ(Utf8(window.boxes[1].text), "The firmware list set 4 (published 2026-12-01) is now in use.");

  // The status line while it worked: reading, then the download up to the whole set.
  std::vector<std::u16string> feedTexts;
  for (const std::u16string& text : window.statusTexts) {
    if (text.find(u"firmware updates") != std::u16string::npos) feedTexts.push_back(text);
  }
  ASSERT_GE(feedTexts.size(), 3u);
  EXPECT_EQ(feedTexts.front(), kFeedCheckingText);
  EXPECT_EQ(feedTexts[1], FeedDownloadText(0));
  EXPECT_EQ(feedTexts.back(), FeedDownloadText(100));

  // Installed in the store, and the session reads it.
  EXPECT_EQ(feed::FeedStore(store.Path()).Sequences(), std::vector<std::uint64_t>{kNewer});
  EXPECT_NE(session.dataFolder(), shipped.Path());
  EXPECT_EQ(ReadFile(session.dataFolder() / kImagePath), test::EscKind().fivePackets);
  EXPECT_EQ(FirmwareList(), (Strings{"Old", "EscImage"}));
  {
    // A window started now starts from it.
    const testing::EnvGuard url(feed::kFeedUrlVariable, std::string(kFeedUrl));
    const testing::EnvGuard key(feed::kFeedPublicKeyVariable, signer.PublicKeyText());
    const testing::EnvGuard root(feed::kFeedStoreVariable, store.Path().string());
    EXPECT_EQ(StartingFeed(fetcher, shipped.Path()).folder, session.dataFolder());
  }

  // The new image goes to the device as it was published.
  const std::size_t writesBefore = adapter.writes().size();
  PickFirmware(u"EscImage");
  presenter.Update();
  window.Settle();
  ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }));
  EXPECT_TRUE(window.boxes.size() == 2u) << ::testing::PrintToString(window.log);
  std::vector<Bytes> writes = adapter.writes();
  writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(writesBefore));
  const std::vector<Bytes> packets = test::EscKind().packetsOf(test::EscKind().fivePackets);
  ASSERT_FALSE(packets.empty());
  auto at = writes.begin();
  for (const Bytes& packet : packets) {
    at = std::find(at, writes.end(), packet);
    ASSERT_NE(at, writes.end()) << "a packet of the new image was not written";
    ++at;
  }
}

TEST_F(FeedItem, NoInstallsNothing) {
  Publish(offer);
  Choose(false);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_TRUE(window.boxes[0].question);
  EXPECT_EQ(std::count(fetcher->requested.begin(), fetcher->requested.end(), FileUrl(kImagePath)), 0)
      << "the images are fetched only to install them";
  ExpectSetInUseKept();
}

struct FailureRow {
  const char* name;
  std::function<void(FeedItem&)> arrange;  // after the offer is put on the feed
  bool answerYes;                          // the failure comes after a Yes
  const char* text;                        // the box's text begins so
  MessageIcon icon;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class FeedFailure : public FeedItem, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(FeedFailure, SaysWhyAndKeepsTheSetInUse) {
  const FailureRow& row = GetParam();
  Publish(offer);
  row.arrange(*this);
  Choose(row.answerYes);
  ASSERT_FALSE(window.boxes.empty());
  EXPECT_EQ(window.boxes.front().question, row.answerYes) << "a question only for a newer set";
  const MessageBoxState& box = window.boxes.back();
  EXPECT_EQ(window.boxes.size(), row.answerYes ? 2u : 1u);
  EXPECT_FALSE(box.question);
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.icon, row.icon);
  EXPECT_EQ(Utf8(box.text).rfind(row.text, 0), 0u) << Utf8(box.text);
  if (row.icon == MessageIcon::kError) {
    EXPECT_NE(box.text.find(u"the firmware list in use stays"), std::u16string::npos) << Utf8(box.text);
  }
  ExpectSetInUseKept();
}

const FailureRow kFailures[] = {
    {"UpToDate", [](FeedItem& t) {
       t.offer.sequence = kInUse;
       t.Publish(t.offer);
     }, false,
     "The firmware list is up to date (set 3).", MessageIcon::kInformation},
    {"RollbackRefused", [](FeedItem& t) {
       t.offer.sequence = kInUse - 1;
       t.Publish(t.offer);
     }, false,
     "The update feed offers set 2 (published 2026-12-01), which is older than the firmware list in "
     "use (set 3). An older list is never installed.",
     MessageIcon::kError},
    {"NeedsNewerProgram", [](FeedItem& t) {
       t.offer.minimumVersion = "99.0";
       t.Publish(t.offer);
     }, false,
     "The update feed offers set 4 (published 2026-12-01), which needs PC Link 99.0 or newer",
     MessageIcon::kError},
    {"FeedNotFound", [](FeedItem& t) { t.fetcher->bodies.erase(kFeedUrl); }, false,
     "The update could not be downloaded", MessageIcon::kError},
    {"SignedByAnotherKey",
     [](FeedItem& t) {
       const SigningKey other;
       t.Publish(t.offer, &other);
     },
     false, "The downloaded update was refused", MessageIcon::kError},
    {"ImageMissing", [](FeedItem& t) { t.fetcher->bodies.erase(FileUrl(kImagePath)); }, true,
     "The update could not be downloaded (Firmware/EscImage.eup)", MessageIcon::kError},
    {"ImageNotAsListed", [](FeedItem& t) { t.fetcher->bodies[FileUrl(kImagePath)].back() ^= 1; }, true,
     "The downloaded update was refused (Firmware/EscImage.eup)", MessageIcon::kError},
    {"StoreNotWritable",
     [](FeedItem& t) {
       // A file where the store's folder belongs.
       fs::remove_all(t.store.Path());
       std::ofstream(t.store.Path()) << "not a folder";
     },
     true, "The update could not be installed", MessageIcon::kError},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, FeedFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

TEST_F(FeedItem, DuringAnUploadTheItemDoesNothing) {
  Publish(offer);
  // An upload of the catalogue's "Old" entry, held before its job runs.
  std::ofstream(shipped.Path() / "Firmware" / "Old.eup", std::ios::binary) << test::EscKind().fivePackets;
  PickFirmware(u"Old");
  window.jobsHeld = true;
  presenter.Update();
  window.Settle();
  ASSERT_TRUE(presenter.uploadRunning());
  ASSERT_EQ(window.heldJobs(), 1u);
  EXPECT_FALSE(shown().feedItemEnabled);

  presenter.CheckForUpdates();
  window.Settle();
  EXPECT_EQ(window.heldJobs(), 1u);
  EXPECT_TRUE(fetcher->requested.empty());
  EXPECT_FALSE(shown().box.has_value());

  window.jobsHeld = false;
  window.boxOpenFor = test::milliseconds(0);
  ASSERT_TRUE(window.RunUntil([this] { return !presenter.uploadRunning(); }));
  EXPECT_TRUE(shown().feedItemEnabled);
  EXPECT_TRUE(fetcher->requested.empty());
  EXPECT_EQ(session.dataFolder(), shipped.Path());
}

TEST_F(FeedItem, WhileTheFeedIsReadUpdateDoesNothing) {
  Publish(offer);
  std::ofstream(shipped.Path() / "Firmware" / "Old.eup", std::ios::binary) << test::EscKind().fivePackets;
  PickFirmware(u"Old");
  window.jobsHeld = true;
  presenter.CheckForUpdates();
  window.Settle();
  ASSERT_EQ(window.heldJobs(), 1u);  // the check
  EXPECT_FALSE(shown().feedItemEnabled);
  presenter.Update();
  window.Settle();
  EXPECT_FALSE(presenter.uploadRunning());
  EXPECT_FALSE(session.uploading());
  EXPECT_EQ(window.heldJobs(), 1u);
  window.DropHeldJob();
}

}  // namespace
}  // namespace veltaro
