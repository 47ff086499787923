// veltaro-link's feed commands end to end: feeds signed with a throwaway
// minisign key, served by tests/feed/feed_server.py over loopback HTTPS,
// installed into a store of the test's own (VELTARO_FEED_STORE), and an
// image of a downloaded set written into the simulated ESC. Each way a
// feed, its server or the store goes wrong is a row: its exit code, what
// the user reads, and that the set in use did not change.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "feed/feed_fetcher.h"
#include "feed/feed_manifest.h"
#include "feed/feed_service.h"
#include "feed/feed_store.h"
#include "tests/cli/child_process.h"
#include "tests/feed/feed_server_process.h"
#include "tests/support/environment.h"

namespace veltaro::feed {
namespace {
namespace fs = std::filesystem;
using cli::testing::BinDir;
using cli::testing::Child;
using cli::testing::ReadFile;
using cli::testing::RunLink;
using cli::testing::RunResult;
using cli::testing::TempDir;
using cli::testing::WriteFile;
using testing::FeedServer;
using testing::SourceDir;

// The image the newer set adds for the Tempest 60A (the set removes V1.0).
constexpr char kAddedImage[] = "Tempest60A_V1_4";

// Walks PATH from left to right and returns the first entry with an executable `name`; with PATH
// unset, /usr/bin and then /bin are tried. Finding nothing is no error here: the bare name comes
// back, and it is left to the run that follows to fail.
fs::path FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

RunResult Run(const fs::path& program, const std::vector<std::string>& args) {
  Child child(program, args);
  return child.Wait(std::chrono::seconds(60));
}

// One minisign key pair in the two forms the tests need: the secret key as a file for the signing
// tools, the public key as the text that goes into the environment of veltaro-link.
struct Key {
  fs::path secret;
  std::string publicKey;  // the .pub file's second line
};

Key MakeKey(const fs::path& folder, const std::string& name) {
  Key key{folder / (name + ".sec"), {}};
  const fs::path pub = folder / (name + ".pub");
  // -W makes a key without a password, so that the later signing runs need nobody at a prompt.
  const RunResult made = Run(FindProgram("minisign"),
                             {"-G", "-W", "-p", pub.string(), "-s", key.secret.string()});
  EXPECT_EQ(made.code, 0) << made.err;
  std::istringstream lines(ReadFile(pub));
  // The first read takes the comment line of the .pub file, the second overwrites it with the key
  // itself.
  std::getline(lines, key.publicKey);
  std::getline(lines, key.publicKey);
  return key;
}

// minisign puts the signature beside the file, in place of an earlier one. Signing a finished
// feed.json again, even with another key, therefore replaces what make_feed.py left there.
void Sign(const Key& key, const fs::path& file) {
  const RunResult signed_ =
      Run(FindProgram("minisign"), {"-S", "-s", key.secret.string(), "-m", file.string()});
  EXPECT_EQ(signed_.code, 0) << signed_.err;
}

// A release folder as the maker's build leaves one: the catalogue and its
// images made by the build's own tools from the shipped sources, with one
// firmware row changed so that the set differs from the shipped one.
fs::path MakeRelease(const fs::path& folder) {
  // Works on a copy of the shipped firmware list: one row is dropped, one is appended, and both
  // build tools then read that same copy, so the catalogue and the image folder agree. The device
  // list and the schema are used as shipped.
  const fs::path data = SourceDir() / "catalogue/data";
  std::string firmware;
  std::istringstream rows(ReadFile(data / "firmware_list.csv"));
  for (std::string row; std::getline(rows, row);) {
    // A starts-with test: rfind from position 0 can match only at the start of the row. The comma
    // at the end of the prefix keeps a longer file name from matching too.
    if (row.rfind("V1.0,Tempest60A_V1_0,", 0) == 0) continue;
    firmware += row + "\n";
  }
  // The four bytes are the version of the new image; the firmware command later shows them as 45
  // 3C 01 04.
  firmware += std::string("V1.4,") + kAddedImage + ",Tempest 60A,0x45,0x3C,0x01,0x04,1,\n";
  WriteFile(folder / "firmware_list.csv", firmware);
  const fs::path release = folder / "release";
  fs::create_directories(release);
  const fs::path tools = VELTARO_TOOLS_DIR;
  RunResult made = Run(tools / "make_catalog",
                       {(data / "schema.sql").string(), (data / "device_list.csv").string(),
                        (folder / "firmware_list.csv").string(),
                        (release / "ProductData.db").string()});
  EXPECT_EQ(made.code, 0) << made.err;
  made = Run(tools / "make_firmware", {(data / "device_list.csv").string(),
                                       (folder / "firmware_list.csv").string(),
                                       (release / "Firmware").string()});
  EXPECT_EQ(made.code, 0) << made.err;
  return release;
}

// What a test may vary about a feed. The defaults make one that installs: sequence 2 is above the
// shipped set, which is set 1, and the minimum version 1.0 is the one the program reports as its
// own.
struct FeedShape {
  std::uint64_t sequence = 2;
  std::string minimumProgramVersion = "1.0";
  // Applied to feed.json's text before it is signed.
  std::function<std::string(std::string)> editManifest;
};

// The release folder as a feed in `out`, made by the maker's tool
// tools/make_feed.py; an edit of feed.json is signed again by minisign.
void MakeFeed(const fs::path& release, const fs::path& out, const Key& key,
              const FeedShape& shape = {}) {
  // make_feed.py signs the feed as it builds it, so without an edit the folder is ready to serve
  // after this run.
  const RunResult made =
      Run(FindProgram("python3"),
          {(SourceDir() / "tools/make_feed.py").string(), "--release", release.string(), "--out",
           out.string(), "--sequence", std::to_string(shape.sequence), "--date", "2026-12-01",
           "--minimum-version", shape.minimumProgramVersion, "--secret-key", key.secret.string()});
  // In a helper, ASSERT leaves only the helper. The calling test is marked as failed but goes on.
  ASSERT_EQ(made.code, 0) << made.err;
  // The edited manifest must carry a valid signature again. Otherwise a row that plants a bad path
  // would end at the signature check and never reach the check of paths.
  if (shape.editManifest) {
    WriteFile(out / kManifestName, shape.editManifest(ReadFile(out / kManifestName)));
    Sign(key, out / kManifestName);
  }
}

// A store that holds `feed` as an installed set, as an earlier update
// would have left it.
void InstallByHand(const fs::path& feed, const fs::path& store, std::uint64_t sequence) {
  // A set lives in sets/ under its sequence number, so sequence 3 goes to sets/3. Only the parent
  // is made beforehand, because the recursive copy creates the set's own folder.
  const fs::path set = store / "sets" / std::to_string(sequence);
  fs::create_directories(set.parent_path());
  fs::copy(feed, set, fs::copy_options::recursive);
  WriteFile(set / "source.txt", "https://example.invalid/feed.json\n");
}

// Keys and release are costly to make and only read by the tests, so the suite makes them once.
// Each test gets its own folder and store, and steers veltaro-link through environment variables
// of the test process, which the child processes inherit. A variable left over would thus reach
// the next test, which is why SetUp sets the starting values and TearDown clears all five.
class FeedCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = TempDir();
    key_ = MakeKey(shared_, "maker");
    otherKey_ = MakeKey(shared_, "other");
    release_ = MakeRelease(shared_);
  }
  static void TearDownTestSuite() { fs::remove_all(shared_); }

  void SetUp() override {
    dir_ = TempDir();
    // Only the path is chosen here; the folder is not created. Each test starts with a store that
    // does not exist yet.
    store_ = dir_ / "store";
    test::SetEnv(kFeedStoreVariable, store_.string());
    test::SetEnv(kFeedPublicKeyVariable, key_.publicKey);
    // A short limit, so that the rows with a stalling server end soon. The Ctrl-C test takes it
    // away again.
    test::SetEnv(kFeedTimeoutVariable, "2");
    test::UnsetEnv(kFeedUrlVariable);
  }
  void TearDown() override {
    for (const char* name : {kFeedStoreVariable, kFeedPublicKeyVariable, kFeedTimeoutVariable,
                             kFeedCaFileVariable, kFeedUrlVariable}) {
      test::UnsetEnv(name);
    }
    fs::remove_all(dir_);
  }

  // Needs a server that is already constructed, since the CA file is asked of it. Without this
  // call the variable is unset, and the server's certificate is refused.
  void Trust(const FeedServer& server) {
    test::SetEnv(kFeedCaFileVariable, server.caFile().string());
  }
  // Reads the store directly instead of asking the command, so that a wrong message of
  // veltaro-link cannot hide a wrong store.
  std::vector<std::uint64_t> Stored() const { return FeedStore(store_).Sequences(); }

  // Static because SetUpTestSuite is static and runs before any fixture object exists. It also
  // lets the lambdas in the failure table use the keys without capturing them.
  static inline fs::path shared_;
  static inline Key key_;
  static inline Key otherKey_;
  static inline fs::path release_;
  fs::path dir_;
  fs::path store_;
};

// A simulated ESC on a pseudo-terminal.
class SimPty {
 public:
  // The simulator prints the path of its pseudo-terminal as its first line. Reading that line also
  // waits until the terminal is there; if no line comes, the path stays empty, which the test has
  // to check.
  SimPty() : child_(BinDir() / "veltaro-sim-pty", {"--esc"}) {
    path_ = child_.ReadLine().value_or("");
  }
  // Waits after the signal, so that the simulator is gone before the test moves on.
  ~SimPty() {
    child_.Signal(SIGTERM);
    child_.Wait();
  }
  const std::string& path() const { return path_; }

 private:
  Child child_;
  std::string path_;
};

// One store and one simulated device go through the whole story, so the order of the steps
// matters: the check must leave the store empty, the image must be refused while the shipped set
// is in use, and only the update makes the same write command succeed. The last two steps need the
// installed set.
TEST_F(FeedCliTest, NewerSetIsInstalledAndItsImageWrittenIntoTheDevice) {
  const fs::path feed = dir_ / "feed";
  MakeFeed(release_, feed, key_);
  FeedServer server("serve", feed.string());
  Trust(server);
  const std::string url = server.Url("feed.json");

  // The store folder does not exist at this point; status has to cope with that and name the
  // shipped set.
  const RunResult before = RunLink({"feed", "status"});
  EXPECT_EQ(before.code, 0) << before.err;
  EXPECT_NE(before.out.find("In use:   set 1 (shipped with the program)"), std::string::npos)
      << before.out;

  const RunResult check = RunLink({"feed", "check", "--url", url});
  ASSERT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("A newer set is available: set 2 (published 2026-12-01); in use: set 1 "
                           "(shipped with the program)."),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("  Tempest 60A: +Tempest60A_V1_4 -Tempest60A_V1_0\n"), std::string::npos)
      << check.out;
  EXPECT_TRUE(Stored().empty()) << "a check installs nothing";

  // The image is not in the shipped set: refused before the update.
  SimPty sim;
  ASSERT_FALSE(sim.path().empty());
  // The same command is repeated after the update and then succeeds, so this refusal can only come
  // from the set in use.
  const RunResult unknown = RunLink({"--port", sim.path(), "update", "esc", kAddedImage});
  EXPECT_EQ(unknown.code, 4) << unknown.out << unknown.err;

  const RunResult update = RunLink({"--json", "feed", "update", "--url", url});
  ASSERT_EQ(update.code, 0) << update.err;
  std::vector<nlohmann::json> events;
  std::istringstream lines(update.out);
  // With --json each line of output is an object of its own. A line that is not JSON makes parse
  // throw, which fails the test; the last object carries the outcome.
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "feed_update");
  EXPECT_EQ(events.back()["outcome"], "installed");
  EXPECT_EQ(events.back()["offered"]["sequence"], 2);
  EXPECT_EQ(events.back()["changes"][0]["added"][0], kAddedImage);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const auto& e) { return e["event"] == "progress" && e["percent"] == 100; }))
      << update.out;
  EXPECT_EQ(Stored(), std::vector<std::uint64_t>{2});
  const std::string image = std::string(kAddedImage) + ".eup";
  // Compared with the release, not with the feed folder, so the bytes are followed all the way:
  // through make_feed.py, the server and the install.
  EXPECT_EQ(ReadFile(store_ / "sets/2/Firmware" / image), ReadFile(release_ / "Firmware" / image));

  const RunResult status = RunLink({"feed", "status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.out.find("In use:   set 2 (downloaded, published 2026-12-01)"), std::string::npos)
      << status.out;
  // This run is given no --url and the URL variable is unset, so the address must have been kept
  // by the update.
  EXPECT_NE(status.out.find("Source:   " + url), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("Folder:   " + (store_ / "sets/2").string()), std::string::npos)
      << status.out;

  // The catalogue and the image now come from the downloaded set.
  const RunResult firmware = RunLink({"firmware", "Tempest 60A"});
  EXPECT_NE(firmware.out.find("Tempest60A_V1_4  V1.4  45 3C 01 04"), std::string::npos)
      << firmware.out;
  EXPECT_EQ(firmware.out.find("Tempest60A_V1_0"), std::string::npos) << firmware.out;
  const RunResult written = RunLink({"--port", sim.path(), "update", "esc", kAddedImage});
  EXPECT_EQ(written.code, 0) << written.out << written.err;
  EXPECT_NE(written.out.find("updated: now runs V1.4"), std::string::npos) << written.out;

  // Offering the set already in use is a success with exit code 0, not a refusal; only an older
  // set is refused.
  const RunResult again = RunLink({"feed", "update", "--url", url});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("Up to date: set 2 (downloaded, published 2026-12-01) is in use"),
            std::string::npos)
      << again.out;

  // Without the key the downloaded set is not trusted: the shipped one is used.
  test::UnsetEnv(kFeedPublicKeyVariable);
  const RunResult keyless = RunLink({"feed", "status"});
  EXPECT_NE(keyless.out.find("In use:   set 1 (shipped with the program)"), std::string::npos)
      << keyless.out;
}

// Each way a feed, its server or the store fails: the code, the words, and
// nothing new in the store.
TEST_F(FeedCliTest, FailuresLeaveTheSetInUseAndSayWhy) {
  // The image's path relative to the feed folder, to the release folder and in feed.json alike, so
  // it serves both to damage the file and to build the expected message.
  const std::string hashed = std::string("Firmware/") + kAddedImage + ".eup";
  // The rows are filled by position, so the order of the members is part of every row. The two
  // members at the end have defaults, and most rows leave them out.
  struct Case {
    const char* name;
    FeedShape shape;
    // Runs after the feed is signed and before the server starts. What it changes is not signed
    // again, unlike an edit in `shape`, so damage done here must be caught by the signature, the
    // size or the hash.
    std::function<void(const fs::path& feed, const fs::path& store)> prepare;
    std::string mode;         // feed_server.py's mode ("serve": the feed folder)
    std::string argument;
    const char* command;
    // 8: the feed could not be fetched; 9: it was fetched and refused; 10: it needs a newer
    // program; 11: the set could not be stored.
    int code;
    std::string message;      // a fragment of standard error
    bool trust = true;        // the server's CA is trusted
    std::vector<std::uint64_t> stored = {};
  };
  // Builds an editor that replaces the first occurrence of `from`. If the text is not there the
  // test fails, so a change in what make_feed.py writes cannot turn the row into one that tests
  // nothing.
  const auto kEdit = [](std::string from, std::string to) {
    return [from, to](std::string text) {
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
  };
  const Case cases[] = {
      {"bad signature", {}, [](const fs::path& feed, const fs::path&) {
         // One digit of the date changes and the length stays, so feed.json still parses and only
         // its signature is wrong.
         std::string text = ReadFile(feed / kManifestName);
         text.replace(text.find("2026-12-01"), 10, "2026-12-02");
         WriteFile(feed / kManifestName, text);
       }, "serve", "", "update", 9,
       "the feed was refused, nothing of it is used: feed.json's signature does not match it"},
      {"other key", {}, [](const fs::path& feed, const fs::path&) {
         // The manifest is untouched and its signature is valid, but made with a key the program
         // was not given. The message must tell this apart from a signature that does not match.
         Sign(otherKey_, feed / kManifestName);
       }, "serve", "", "check", 9,
       "refused, nothing of it is used: feed.json is signed by another key than the trusted one"},
      {"hash differs", {}, [&](const fs::path& feed, const fs::path&) {
         // Flipping one bit in the middle keeps the size, so only the hash can notice it. The next
         // row changes the size instead and expects a message that gives both lengths.
         std::string bytes = ReadFile(feed / hashed);
         bytes[bytes.size() / 2] ^= 0x01;
         WriteFile(feed / hashed, bytes);
       }, "serve", "", "update", 9, hashed + " does not match its SHA-256 in feed.json"},
      {"truncated file", {}, [&](const fs::path& feed, const fs::path&) {
         fs::resize_file(feed / hashed, fs::file_size(feed / hashed) - 7);
       }, "serve", "", "update", 9,
       hashed + " is " + std::to_string(fs::file_size(release_ / hashed) - 7) + " bytes; feed.json lists " +
           std::to_string(fs::file_size(release_ / hashed))},
      {"path leaving the folder",
       {2, "1.0", kEdit("\"Firmware/Tempest60A_V1_4.eup\"", "\"Firmware/../../x/Tempest60A_V1_4.eup\"")},
       nullptr, "serve", "", "update", 9,
       "feed.json lists a path a set may not hold: \"Firmware/../../x/Tempest60A_V1_4.eup\""},
      {"rollback", {}, [&](const fs::path&, const fs::path& store) {
         // Set 3 is built from the same release and put into the store as if installed earlier.
         // The feed then offers 2 against 3, and set 3 must still be the only one stored.
         const fs::path newer = store.parent_path() / "feed3";
         MakeFeed(release_, newer, key_, {3});
         InstallByHand(newer, store, 3);
       }, "serve", "", "update", 9,
       "the feed offers set 2, older than set 3 (downloaded, published 2026-12-01) in use; refused",
       true, {3}},
      {"feed for a newer program", {2, "1.10"}, nullptr, "serve", "", "check", 10,
       "set 2 needs veltaro-link 1.10 or newer (this is 1.0); install the newer program"},
      {"server down", {}, nullptr, "down", "", "update", 8,
       "cannot fetch the feed: feed.json: the server could not be reached"},
      {"stalls before a byte", {}, nullptr, "stall-accept", "", "check", 8,
       "cannot fetch the feed: feed.json: the server did not answer in time"},
      {"stalls in the body", {}, nullptr, "stall-body", "", "update", 8,
       "cannot fetch the feed: feed.json: the server did not answer in time"},
      {"404", {}, nullptr, "status", "404", "update", 8,
       "cannot fetch the feed: feed.json: the server answered with status 404"},
      {"500", {}, nullptr, "status", "500", "check", 8,
       "cannot fetch the feed: feed.json: the server answered with status 500"},
      {"redirect to http", {}, nullptr, "redirect-http", "", "update", 8,
       "cannot fetch the feed: feed.json: the server redirected to an address that is not https://"},
      {"untrusted certificate", {}, nullptr, "serve", "", "update", 8,
       "cannot fetch the feed: feed.json: the server's certificate was not accepted", false},
      // Root writes wherever permissions say no: a file where the store's
      // sets folder belongs stops the install instead.
      {"store blocked by a file", {}, [](const fs::path&, const fs::path& store) {
         fs::create_directories(store);
         WriteFile(store / "sets", "in the way");
       }, "serve", "", "update", 11, "cannot store the downloaded set in "},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path feed = dir_ / "feed";
    fs::remove_all(feed);
    // The rows share these folders. Without the clean start, set 3 of the rollback row would stay
    // behind, and each later feed with set 2 would be refused as older.
    fs::remove_all(store_);
    MakeFeed(release_, feed, key_, row.shape);
    if (row.prepare) row.prepare(feed, store_);
    // In "serve" mode the argument is the feed folder, which a row cannot know; in the other modes
    // it is the row's own, such as "404".
    FeedServer server(row.mode, row.mode == "serve" ? feed.string() : row.argument);
    if (row.trust) {
      Trust(server);
    } else {
      // The row before has left its CA file in the environment, so not calling Trust is not
      // enough.
      test::UnsetEnv(kFeedCaFileVariable);
    }
    const RunResult run = RunLink({"feed", row.command, "--url", server.Url("feed.json")});
    EXPECT_EQ(run.code, row.code) << run.out << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(Stored(), row.stored);
    if (row.code == 11) {
      EXPECT_NE(run.err.find("; the set in use is unchanged"), std::string::npos) << run.err;
    }
  }
}

// A disk that fills: every file write is held to a few kilobytes
// (RLIMIT_FSIZE, which binds root too); the write fails with EFBIG, whose
// signal the child inherits as ignored.
TEST_F(FeedCliTest, DiskFullDuringInstallLeavesNoSet) {
  const fs::path feed = dir_ / "feed";
  MakeFeed(release_, feed, key_);
  FeedServer server("serve", feed.string());
  Trust(server);
  // The limit is one byte above the catalogue's size: with a catalogue of 20000 bytes it is 20001,
  // and an image of 30000 bytes fails partway. The install thus breaks after it has begun, which
  // is the case that could leave half a set behind.
  const std::uint64_t catalogue = fs::file_size(release_ / kCatalogueName);
  std::uint64_t largest = 0;
  for (const auto& entry : fs::directory_iterator(release_ / kFirmwareFolder)) {
    largest = std::max<std::uint64_t>(largest, entry.file_size());
  }
  ASSERT_GT(largest, catalogue) << "the limit must let the catalogue through and stop an image";

  // Limit and signal setting are inherited by the child when it starts, so both are changed just
  // before and put back right after. The server is already running by then and keeps its normal
  // limit.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
  // program can report with exit code 11.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  // The hard limit stays as it was; without privileges a lowered one could not be raised again
  // afterwards.
  rlimit limit{static_cast<rlim_t>(catalogue + 1), saved.rlim_max};
  std::unique_ptr<Child> child;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  child = std::make_unique<Child>(BinDir() / "veltaro-link",
                                  std::vector<std::string>{"feed", "update", "--url",
                                                           server.Url("feed.json")});
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  const RunResult run = child->Wait(std::chrono::seconds(60));
  EXPECT_EQ(run.code, 11) << run.out << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; the set in use is unchanged"), std::string::npos) << run.err;
  EXPECT_TRUE(Stored().empty());
}

// Two updates at once: one installs, the other finds the set there; the
// store holds it once.
TEST_F(FeedCliTest, TwoUpdatesAtOnceInstallTheSetOnce) {
  const fs::path feed = dir_ / "feed";
  MakeFeed(release_, feed, key_);
  FeedServer server("serve", feed.string());
  Trust(server);
  const std::vector<std::string> args{"feed", "update", "--url", server.Url("feed.json")};
  // Both children are started before either is waited for, so that their runs overlap.
  Child first(BinDir() / "veltaro-link", args);
  Child second(BinDir() / "veltaro-link", args);
  const RunResult a = first.Wait(std::chrono::seconds(60));
  const RunResult b = second.Wait(std::chrono::seconds(60));
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(b.code, 0) << b.err;
  // Which of the two wins is not fixed, so their output is joined and each message must occur
  // exactly once in it.
  const std::string both = a.out + b.out;
  const auto count = [&both](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = both.find(text); at != std::string::npos; at = both.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Installed set 2"), 1u) << both;
  EXPECT_EQ(count("Already installed (by another run): set 2"), 1u) << both;
  EXPECT_EQ(Stored(), std::vector<std::uint64_t>{2});
  std::vector<std::string> incoming;
  // Lists the folder itself rather than using Stored(), so that a leftover working folder of the
  // losing run would show up beside "2".
  for (const auto& entry : fs::directory_iterator(store_ / "sets")) {
    incoming.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(incoming, std::vector<std::string>{"2"});
}

// Ctrl-C while a server stalls: the download stops (not the stall time,
// which would be exit 8), nothing is installed.
TEST_F(FeedCliTest, CtrlCDuringADownloadInstallsNothing) {
  const fs::path feed = dir_ / "feed";
  MakeFeed(release_, feed, key_);
  FeedServer server("stall-body", feed.string());
  Trust(server);
  // With the short limit of SetUp the stalled download could end by itself before the signal
  // comes.
  test::UnsetEnv(kFeedTimeoutVariable);
  Child child(BinDir() / "veltaro-link", {"feed", "update", "--url", server.Url("feed.json")});
  // The first line shows that the command is under way; the pause after it gives the download time
  // to reach the stalled body before the signal is sent.
  EXPECT_NE(child.ReadLine().value_or("").find("Updating from"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  child.Signal(SIGINT);
  const RunResult run = child.Wait(std::chrono::seconds(60));
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(run.code, 130) << run.out << run.err;
  EXPECT_NE(run.err.find("stopped by Ctrl-C or a termination request; nothing was installed"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(Stored().empty());
}

TEST_F(FeedCliTest, WithoutAnAddressOrKeyNoFeedIsConfigured) {
  const RunResult noUrl = RunLink({"feed", "check"});
  EXPECT_EQ(noUrl.code, 7);
  EXPECT_NE(noUrl.err.find("no feed is configured: set VELTARO_FEED_URL or give --url"),
            std::string::npos)
      << noUrl.err;
  test::SetEnv(kFeedPublicKeyVariable, "not a key");
  // Code 7, not the 8 of a failed fetch, shows that the key is judged before anything is fetched.
  // With --json the error and its code are expected on standard output.
  const RunResult badKey = RunLink({"--json", "feed", "update", "--url", "https://127.0.0.1:9/feed.json"});
  EXPECT_EQ(badKey.code, 7);
  EXPECT_NE(badKey.out.find("VELTARO_FEED_PUBLIC_KEY is not a minisign public key"), std::string::npos)
      << badKey.out;
  EXPECT_NE(badKey.out.find("\"exit_code\":7"), std::string::npos) << badKey.out;
  // A valid key again, so that only the http address is left to object to; that is an error in the
  // arguments, with code 2 instead of 7.
  test::SetEnv(kFeedPublicKeyVariable, key_.publicKey);
  const RunResult plain = RunLink({"feed", "check", "--url", "http://feeds.example.com/feed.json"});
  EXPECT_EQ(plain.code, 2);
  EXPECT_NE(plain.err.find("--url http://feeds.example.com/feed.json: the feed address must be https://"),
            std::string::npos)
      << plain.err;
  // The status needs no feed: it says there is none.
  test::UnsetEnv(kFeedPublicKeyVariable);
  const RunResult status = RunLink({"feed", "status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.out.find("Feed:     none configured"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace veltaro::feed
