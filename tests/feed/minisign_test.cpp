// minisign signatures as the minisign tool makes them, with throwaway keys
// made at test time: both algorithms accepted, and every way a signature
// can fail to vouch for a message told apart.
#include <gtest/gtest.h>
#include <sodium.h>

#include "feed/minisign.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/row_name.h"

namespace veltaro::feed {
namespace {

using veltaro::testing::KeyPair;

// The line end belongs to the signed bytes. Rows that add a single byte before or after this text
// must therefore fail.
const std::string kMessage = "{\"format\": 1, \"sequence\": 7}\n";
const std::string kComment = "sequence:7 published:2026-12-01";

// Holds two key pairs and three signatures over kMessage, made once for the suite and only read by
// the tests. The members are public because the lambdas in the row table, which stand outside the
// class, reach them. MinisignTable inherits the set-up and is a suite of its own, so it makes its
// own set after these are deleted.
class Minisign : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    scratch_ = new veltaro::testing::ScratchDir();
    maker_ = new KeyPair(veltaro::testing::MakeKeyPair(scratch_->Path(), "maker"));
    other_ = new KeyPair(veltaro::testing::MakeKeyPair(scratch_->Path(), "other"));
    const auto message = scratch_->Path() / "feed.json";
    veltaro::testing::WriteBytes(message, kMessage);
    // The third argument picks the algorithm: false signs the hash of the message (prehashed),
    // true signs the message itself (legacy).
    prehashed_ = new std::string(veltaro::testing::SignWithTool(*maker_, message, false, kComment));
    legacy_ = new std::string(veltaro::testing::SignWithTool(*maker_, message, true, kComment));
    // The same message, algorithm and comment as prehashed_, so only the key differs.
    byOther_ = new std::string(veltaro::testing::SignWithTool(*other_, message, false, kComment));
  }
  // The pointers are not reset, since the next suite that uses this fixture assigns all of them
  // again before its first test. The scratch folder goes last, after the keys made in it.
  static void TearDownTestSuite() {
    delete prehashed_;
    delete legacy_;
    delete byOther_;
    delete maker_;
    delete other_;
    delete scratch_;
  }

  // The signature file with line `index` (0..3) replaced.
  static std::string WithLine(const std::string& file, int index, const std::string& line) {
    // Splits at line feeds, swaps one line and joins again. A last line without a line feed is
    // taken as well, because substr stops at the end of the text when find returns npos; the
    // joined text ends in a line feed in either case.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
      const std::size_t end = file.find('\n', start);
      lines.push_back(file.substr(start, end - start));
      start = end == std::string::npos ? file.size() : end + 1;
    }
    // at() throws when the file has fewer lines than expected, so a row cannot go on with a file
    // that was never changed.
    lines.at(index) = line;
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    return joined;
  }
  // Skips index line feeds and returns the text up to the next one, without it. For "ab\ncd\n" and
  // index 1, start becomes 3 and the result is "cd". The index must name a line the file has.
  static std::string LineOf(const std::string& file, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
    return file.substr(start, file.find('\n', start) - start);
  }
  // The second line with its first two bytes (the algorithm) replaced.
  static std::string WithAlgorithm(const std::string& file, const char* algorithm) {
    const std::string line = LineOf(file, 1);
    // Base64 text is longer than the bytes it stands for, so a buffer as long as the line is large
    // enough; it is cut to the decoded length below.
    std::vector<unsigned char> bytes(line.size());
    std::size_t length = 0;
    sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(length);
    // In minisign "Ed" marks a legacy signature and "ED" a prehashed one. The key id and the
    // signature bytes behind these two stay as they were.
    bytes[0] = static_cast<unsigned char>(algorithm[0]);
    bytes[1] = static_cast<unsigned char>(algorithm[1]);
    // The encoded length from libsodium counts the closing NUL. The 74 bytes of a signature line
    // (2 algorithm, 8 key id, 64 signature) need 100 characters, so the buffer is 101 long.
    std::string encoded(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), bytes.data(), length, sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, which would otherwise end up inside the signature file.
    encoded.resize(encoded.size() - 1);
    return Minisign::WithLine(file, 1, encoded);
  }

  static veltaro::testing::ScratchDir* scratch_;
  static KeyPair* maker_;
  static KeyPair* other_;
  static std::string* prehashed_;
  static std::string* legacy_;
  static std::string* byOther_;
};

// Null until SetUpTestSuite runs. The row table is built before that, which is why its rows hold
// functions and not signatures.
veltaro::testing::ScratchDir* Minisign::scratch_ = nullptr;
KeyPair* Minisign::maker_ = nullptr;
KeyPair* Minisign::other_ = nullptr;
std::string* Minisign::prehashed_ = nullptr;
std::string* Minisign::legacy_ = nullptr;
std::string* Minisign::byOther_ = nullptr;

// A key may be given as the two-line file or as its base64 line alone, with blanks around it. The
// line decodes to 42 bytes (2 algorithm, 8 key id, 32 key), and the refusals below are near misses
// of that form.
TEST_F(Minisign, PublicKeyFromTheWholeFileOrItsKeyLine) {
  const auto fromFile = ParseMinisignPublicKey(maker_->publicKeyText);
  const auto fromLine = ParseMinisignPublicKey("  " + LineOf(maker_->publicKeyText, 1) + "\n");
  ASSERT_TRUE(fromFile);
  ASSERT_TRUE(fromLine);
  EXPECT_EQ(fromFile->key, fromLine->key);
  EXPECT_EQ(fromFile->keyId, fromLine->keyId);
  // A signature names its key by this id, so the two throwaway keys must differ in it for the
  // kOtherKey row to mean anything.
  EXPECT_NE(fromFile->keyId, other_->key.keyId);

  // 56 characters long. Taking 4 off leaves valid base64 for 39 bytes and adding AAAA makes 45, so
  // those two cases test the length check and not the decoder. The "!" case keeps the length and
  // breaks only the alphabet.
  const std::string line = LineOf(maker_->publicKeyText, 1);
  EXPECT_FALSE(ParseMinisignPublicKey(""));
  EXPECT_FALSE(ParseMinisignPublicKey(line.substr(0, line.size() - 4)));           // short
  EXPECT_FALSE(ParseMinisignPublicKey(line + "AAAA"));                              // long
  EXPECT_FALSE(ParseMinisignPublicKey("R" + line.substr(1, line.size() - 2) + "!"));  // not base64
  EXPECT_FALSE(ParseMinisignPublicKey(LineOf(*prehashed_, 1)));                     // a signature, not a key
  EXPECT_FALSE(ParseMinisignPublicKey(maker_->publicKeyText + line + "\n"));        // two keys
}

// signature is a plain function pointer, called inside the test, because gtest builds the rows
// before the suite has made any signature. Its lambdas therefore cannot capture and go through the
// fixture's static members.
struct SignatureRow {
  std::string name;
  std::string (*signature)();
  std::string message;
  SignatureCheck expected;
};

// Takes the keys and signatures from Minisign and adds only the row, so the plain tests and the
// table share one fixture.
class MinisignTable : public Minisign, public ::testing::WithParamInterface<SignatureRow> {};

// Every row is checked against the maker's key. The trusted comment is handed out only with
// kValid; on any other result it must be empty, so a caller cannot show a comment that nothing
// vouches for.
TEST_P(MinisignTable, TellsWhatTheSignatureVouchesFor) {
  const SignatureRow& row = GetParam();
  const SignatureResult result = VerifyMinisign(maker_->key, row.message, row.signature());
  EXPECT_EQ(result.check, row.expected);
  if (row.expected == SignatureCheck::kValid) {
    EXPECT_EQ(result.trustedComment, kComment);
  } else {
    EXPECT_TRUE(result.trustedComment.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MinisignTable,
    ::testing::Values(
        SignatureRow{"prehashed", [] { return *Minisign::prehashed_; }, kMessage, SignatureCheck::kValid},
        SignatureRow{"legacy", [] { return *Minisign::legacy_; }, kMessage, SignatureCheck::kValid},
        SignatureRow{"with CRLF line ends",
                     [] {
                       std::string crlf;
                       // Each line feed gains a carriage return. The row expects kValid, and the
                       // test then compares the trusted comment exactly, so the carriage return
                       // may not be left at the end of it.
                       for (const char c : *Minisign::prehashed_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                       return crlf;
                     },
                     kMessage, SignatureCheck::kValid},
        SignatureRow{"prehashed, message changed", [] { return *Minisign::prehashed_; }, kMessage + " ",
                     SignatureCheck::kBadSignature},
        SignatureRow{"legacy, message changed", [] { return *Minisign::legacy_; }, "x" + kMessage,
                     SignatureCheck::kBadSignature},
        SignatureRow{"by another key", [] { return *Minisign::byOther_; }, kMessage, SignatureCheck::kOtherKey},
        SignatureRow{"trusted comment changed",
                     [] { return Minisign::WithLine(*Minisign::prehashed_, 2, "trusted comment: sequence:9 published:2026-12-01"); },
                     kMessage, SignatureCheck::kBadTrustedComment},
        SignatureRow{"global signature of another signature",
                     [] { return Minisign::WithLine(*Minisign::prehashed_, 3, Minisign::LineOf(*Minisign::legacy_, 3)); }, kMessage,
                     SignatureCheck::kBadTrustedComment},
        // A prehashed signature relabelled as legacy (and back) is checked
        // over other bytes and fails; it is never taken at its label alone.
        SignatureRow{"prehashed relabelled legacy", [] { return Minisign::WithAlgorithm(*Minisign::prehashed_, "Ed"); },
                     kMessage, SignatureCheck::kBadSignature},
        SignatureRow{"legacy relabelled prehashed", [] { return Minisign::WithAlgorithm(*Minisign::legacy_, "ED"); },
                     kMessage, SignatureCheck::kBadSignature},
        SignatureRow{"unknown algorithm", [] { return Minisign::WithAlgorithm(*Minisign::prehashed_, "Ex"); }, kMessage,
                     SignatureCheck::kMalformed},
        SignatureRow{"three lines", [] { return Minisign::prehashed_->substr(0, Minisign::prehashed_->rfind('\n', Minisign::prehashed_->size() - 2) + 1); },
                     kMessage, SignatureCheck::kMalformed},
        SignatureRow{"no trusted comment label",
                     [] { return Minisign::WithLine(*Minisign::prehashed_, 2, kComment); }, kMessage,
                     SignatureCheck::kMalformed},
        SignatureRow{"signature line not base64",
                     [] { return Minisign::WithLine(*Minisign::prehashed_, 1, "RUR*" + Minisign::LineOf(*Minisign::prehashed_, 1).substr(4)); },
                     kMessage, SignatureCheck::kMalformed},
        SignatureRow{"signature line short",
                     [] { return Minisign::WithLine(*Minisign::prehashed_, 1, Minisign::LineOf(*Minisign::prehashed_, 1).substr(0, 96)); },
                     kMessage, SignatureCheck::kMalformed},
        SignatureRow{"empty", [] { return std::string(); }, kMessage, SignatureCheck::kMalformed}),
    veltaro::test::RowName());

}  // namespace
}  // namespace veltaro::feed
