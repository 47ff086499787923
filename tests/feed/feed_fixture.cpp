/*
 * Builds signed feeds on disk with external tools and hands them to tests as in-memory data. The
 * usual path is a release folder from MakeRelease, keys from MakeKeyPair, then MakeFeed to join
 * the two into a feed folder. From there LoadSet reads the folder into a FetchedSet, while
 * FakeFetcher::Serve copies it into a map that Fetch answers from. Every external program is
 * started through Run, with its path arguments passed through Quoted.
 */
#include "tests/feed/feed_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "catalogue/product_catalog.h"
#include "feed/feed_manifest.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace veltaro::testing {

namespace fs = std::filesystem;

// A file that can't be opened yields an empty string, the same as an empty file, so callers can't
// tell the two apart from the result.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces what the file held. Binary mode and the explicit length keep line endings and embedded
// NUL bytes as they are.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compare the result only with 0: on POSIX std::system returns a wait status, so an exit code of 1
// typically comes back as 256.
int Run(const std::string& command) { return std::system(command.c_str()); }

std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the string, adds an escaped
      // quote and opens it again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

KeyPair MakeKeyPair(const fs::path& folder, const std::string& name) {
  KeyPair keys;
  keys.secretKey = folder / (name + ".key");
  keys.publicKeyFile = folder / (name + ".pub");
  // Input from /dev/null keeps the tool from waiting at a prompt, and -f lets it replace key files
  // of the same name. Only standard output is dropped, so error messages still reach the test log.
  const int status = Run(std::string(VELTARO_MINISIGN) + " -G -W -f -p " + Quoted(keys.publicKeyFile) + " -s " +
                         Quoted(keys.secretKey) + " </dev/null >/dev/null");
  // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
  // returns a value. After a failure the code runs on, and key stays default-constructed if the
  // text doesn't parse.
  EXPECT_EQ(status, 0) << "minisign -G failed";
  keys.publicKeyText = ReadBytes(keys.publicKeyFile);
  const auto parsed = feed::ParseMinisignPublicKey(keys.publicKeyText);
  EXPECT_TRUE(parsed) << "minisign's public key file did not parse:\n" << keys.publicKeyText;
  if (parsed) keys.key = *parsed;
  return keys;
}

std::string SignWithTool(const KeyPair& keys, const fs::path& file, bool legacy, const std::string& trustedComment) {
  // The signature goes to a suffixed name beside the signed file, such as feed.json.sig-1234, and
  // is removed once its text has been read, so the folder isn't left with an extra file.
  const fs::path signature = file.string() + ".sig-" + std::to_string(std::rand());
  const int status = Run(std::string(VELTARO_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " +
                         Quoted(keys.secretKey) + " -m " + Quoted(file) + " -x " + Quoted(signature) + " -t " +
                         Quoted(trustedComment) + " </dev/null >/dev/null");
  EXPECT_EQ(status, 0) << "minisign -S failed";
  std::string text = ReadBytes(signature);
  std::error_code ignored;
  fs::remove(signature, ignored);
  return text;
}

::testing::AssertionResult MakeFeed(const fs::path& release, const fs::path& out, const KeyPair& keys,
                                    const FeedOptions& options) {
  const std::string command = std::string(VELTARO_PYTHON3) + " " + Quoted(VELTARO_MAKE_FEED) + " --release " +
                              Quoted(release) + " --out " + Quoted(out) + " --sequence " +
                              std::to_string(options.sequence) + " --date " + options.date +
                              " --minimum-version " + options.minimumVersion + " --secret-key " +
                              Quoted(keys.secretKey) + (options.legacy ? " --legacy" : "") + " >/dev/null";
  if (Run(command) != 0) return ::testing::AssertionFailure() << "make_feed.py failed: " << command;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MakeRelease(const fs::path& release, bool extra) {
  std::error_code code;
  fs::create_directories(release / "Firmware", code);
  fs::copy_file(BinDir() / "ProductData.db", release / "ProductData.db", code);
  if (code) return ::testing::AssertionFailure() << "no shipped catalogue in " << BinDir() << ": " << code.message();
  for (const fs::directory_entry& entry : fs::directory_iterator(BinDir() / "Firmware")) {
    fs::copy_file(entry.path(), release / "Firmware" / entry.path().filename(), code);
    if (code) return ::testing::AssertionFailure() << "cannot copy " << entry.path();
  }
  if (!extra) return ::testing::AssertionSuccess();
  // The extra image has the same bytes as Tempest60A_V1_0.eup under a new name. The catalogue row
  // added below stores that name without the .eup extension.
  fs::copy_file(release / "Firmware" / "Tempest60A_V1_0.eup", release / "Firmware" / (std::string(kExtraImage) + ".eup"),
                code);
  if (code) return ::testing::AssertionFailure() << "no Tempest60A_V1_0.eup among the shipped images";
  return WriteWithShell(release / "ProductData.db", CatalogKey(),
                        "INSERT INTO FirmwareList(FirmwareName, FileName, DeviceModel, SWVER_BYTE0, SWVER_BYTE1,"
                        " SWVER_BYTE2, SWVER_BYTE3, EnableFlag) VALUES('V9.9', '" +
                            std::string(kExtraImage) + "', 'Tempest 60A', 69, 60, 9, 9, 1);\n");
}

feed::FetchedSet LoadSet(const fs::path& feedFolder, const std::string& source) {
  feed::FetchedSet set;
  set.manifestText = ReadBytes(feedFolder / feed::kManifestName);
  set.signatureText = ReadBytes(feedFolder / feed::kSignatureName);
  set.source = source;
  const feed::ManifestParse parse = feed::ParseFeedManifest(set.manifestText);
  EXPECT_TRUE(parse.manifest) << parse.fault;
  if (parse.manifest) {
    // Files are found through the manifest, not by listing the folder: an unlisted file is left
    // out, and a listed one that can't be read becomes an empty entry. If the manifest doesn't
    // parse, files stays empty but both texts are still returned.
    for (const feed::FeedFile& file : parse.manifest->files) set.files[file.path] = ReadBytes(feedFolder / file.path);
  }
  return set;
}

// The manifest sits at url itself and the other addresses are resolved against it. Bodies put
// earlier under other addresses remain until Remove.
void FakeFetcher::Serve(const fs::path& feedFolder, const std::string& url) {
  Put(url, ReadBytes(feedFolder / feed::kManifestName));
  Put(feed::ResolveFeedFile(url, feed::kSignatureName), ReadBytes(feedFolder / feed::kSignatureName));
  Put(feed::ResolveFeedFile(url, feed::kCatalogueName), ReadBytes(feedFolder / feed::kCatalogueName));
  for (const fs::directory_entry& entry : fs::directory_iterator(feedFolder / feed::kFirmwareFolder)) {
    Put(feed::ResolveFeedFile(url, "Firmware/" + entry.path().filename().string()), ReadBytes(entry.path()));
  }
}

void FakeFetcher::Put(const std::string& url, std::string body) {
  const std::lock_guard lock(mutex_);
  bodies_[url] = std::move(body);
}

void FakeFetcher::Remove(const std::string& url) {
  const std::lock_guard lock(mutex_);
  bodies_.erase(url);
}

feed::FetchResult FakeFetcher::Fetch(const std::string& url, std::uint64_t cap, const feed::FetchProgress& progress) {
  feed::FetchResult result;
  std::string body;
  {
    const std::lock_guard lock(mutex_);
    // Recorded before the lookup, so Requested also lists addresses that got a 404, in call order
    // and with repeats.
    requested_.push_back(url);
    const auto found = bodies_.find(url);
    if (found == bodies_.end()) {
      result.fault = feed::FetchFault::kHttpStatus;
      result.httpStatus = 404;
      return result;
    }
    // Copied so that the lock is released before progress runs; a callback may then call Put or
    // Remove without deadlocking on mutex_.
    body = found->second;
  }
  // A body of exactly cap bytes still passes.
  if (body.size() > cap) {
    result.fault = feed::FetchFault::kTooLarge;
    return result;
  }
  // Two steps, as bytes arrive from a server.
  if (progress && (!progress(body.size() / 2, body.size()) || !progress(body.size(), body.size()))) {
    result.fault = feed::FetchFault::kStopped;
    return result;
  }
  result.body = std::move(body);
  return result;
}

std::vector<std::string> FakeFetcher::Requested() const {
  const std::lock_guard lock(mutex_);
  return requested_;
}

}  // namespace veltaro::testing
