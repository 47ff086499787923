// feed.json: what is accepted and what is refused, the writer's round trip,
// the paths a set may hold and the version order.
#include <gtest/gtest.h>

#include "feed/feed_manifest.h"
#include "tests/support/row_name.h"

using namespace std::string_literals;

namespace veltaro::feed {
namespace {

// 64 hex digits, the text form of a 32-byte SHA-256. kHashB below has upper and lower case digits,
// and the accepted ESC image row uses it, so a hash in either case has to parse.
const std::string kHashA(64, 'a');
const std::string kHashB = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

// Builds one object of the files list by pasting its arguments in unescaped. size goes in without
// quotes, so a row can pass "-1". path goes in as JSON source, so a backslash in it is read by the
// JSON parser as the start of an escape.
std::string Entry(const std::string& path, const std::string& size = "100", const std::string& hash = kHashA) {
  return R"({"path": ")" + path + R"(", "size": )" + size + R"(, "sha256": ")" + hash + R"("})";
}

// Wraps file entries in a whole manifest. Every argument is raw JSON, which lets a row change a
// value's type as well as its value: published and minimum bring their own quotes, so passing null
// leaves the field without a date, and passing "\"7\"" as sequence makes it text.
std::string Manifest(const std::string& files, const std::string& format = "1", const std::string& sequence = "7",
                     const std::string& published = R"("2026-12-01")", const std::string& minimum = R"("1.0")") {
  return R"({"format": )" + format + R"(, "sequence": )" + sequence + R"(, "published": )" + published +
         R"(, "minimumProgramVersion": )" + minimum + R"(, "files": [)" + files + "]}";
}

// Built from kHashA through Entry's default argument, so it has to stay below that constant:
// objects in one source file are initialised in the order they are defined.
const std::string kCatalogue = Entry("ProductData.db");
const std::string kImage = Entry("Firmware/Tempest60A_V1_1.eup", "2048", kHashB);

// One manifest text and its verdict. For a refused row faultHas must not be empty, since an empty
// string is found in any text and the row would then pass whatever the reason for the refusal was.
struct ParseRow {
  std::string name;
  std::string json;
  bool accepted;
  std::string faultHas;  // part of the fault's words when refused
};

class ManifestParseTable : public ::testing::TestWithParam<ParseRow> {};

// A parse gives either a manifest with no fault or a fault with no manifest. Only a part of the
// fault is compared, so its wording can change around the key words, but a refusal for some other
// reason still fails the row.
TEST_P(ManifestParseTable, AcceptsOrRefuses) {
  const ParseRow& row = GetParam();
  const ManifestParse parse = ParseFeedManifest(row.json);
  if (row.accepted) {
    ASSERT_TRUE(parse.manifest) << parse.fault;
    EXPECT_TRUE(parse.fault.empty());
  } else {
    EXPECT_FALSE(parse.manifest);
    EXPECT_NE(parse.fault.find(row.faultHas), std::string::npos) << parse.fault;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ManifestParseTable,
    ::testing::Values(
        ParseRow{"catalogue and an ESC image", Manifest(kCatalogue + "," + kImage), true, ""},
        ParseRow{"a Program Box image", Manifest(kCatalogue + "," + Entry("Firmware/Box_V1.xup")), true, ""},
        ParseRow{"unknown fields are ignored",
                 R"({"note": "x", )" + Manifest(kCatalogue).substr(1), true, ""},
        ParseRow{"an empty image", Manifest(kCatalogue + "," + Entry("Firmware/Box_V1.xup", "0")), true, ""},
        ParseRow{"not JSON", "{\"format\": 1,", false, "not JSON"},
        ParseRow{"trailing text", Manifest(kCatalogue) + " x", false, "not JSON"},
        ParseRow{"an array", "[" + Manifest(kCatalogue) + "]", false, "not a JSON object"},
        ParseRow{"bytes that are not UTF-8", Manifest(kCatalogue + "," + Entry("Firmware/A\xff.eup")), false,
                 "not JSON"},
        ParseRow{"another format", Manifest(kCatalogue, "2"), false, "another format"},
        ParseRow{"format as text", Manifest(kCatalogue, "\"1\""), false, "format"},
        ParseRow{"sequence 0", Manifest(kCatalogue, "1", "0"), false, "sequence"},
        ParseRow{"negative sequence", Manifest(kCatalogue, "1", "-3"), false, "sequence"},
        ParseRow{"sequence with a fraction", Manifest(kCatalogue, "1", "7.5"), false, "sequence"},
        ParseRow{"sequence as text", Manifest(kCatalogue, "1", "\"7\""), false, "sequence"},
        ParseRow{"sequence beyond 64 bits", Manifest(kCatalogue, "1", "18446744073709551616"), false, "sequence"},
        ParseRow{"no date", Manifest(kCatalogue, "1", "7", "null"), false, "publication date"},
        ParseRow{"month 13", Manifest(kCatalogue, "1", "7", R"("2026-13-01")"), false, "publication date"},
        ParseRow{"version with letters", Manifest(kCatalogue, "1", "7", R"("2026-12-01")", R"("1.0b")"), false,
                 "minimum program version"},
        ParseRow{"version with an empty part", Manifest(kCatalogue, "1", "7", R"("2026-12-01")", R"("1..0")"),
                 false, "minimum program version"},
        ParseRow{"files not a list", R"({"format": 1, "sequence": 7, "published": "2026-12-01",)"
                                     R"( "minimumProgramVersion": "1.0", "files": {}})",
                 false, "no list of files"},
        ParseRow{"no catalogue", Manifest(kImage), false, "no ProductData.db"},
        ParseRow{"a path that leaves the folder", Manifest(kCatalogue + "," + Entry("Firmware/../../x.eup")), false,
                 "may not hold"},
        ParseRow{"the catalogue through the firmware folder",
                 Manifest(kCatalogue + "," + Entry("Firmware/../ProductData.db")), false, "may not hold"},
        ParseRow{"an absolute path", Manifest(kCatalogue + "," + Entry("/etc/x.eup")), false, "may not hold"},
        ParseRow{"a backslash", Manifest(kCatalogue + "," + Entry(R"(Firmware\\x.eup)")), false, "may not hold"},
        ParseRow{"a deeper folder", Manifest(kCatalogue + "," + Entry("Firmware/sub/x.eup")), false, "may not hold"},
        ParseRow{"another extension", Manifest(kCatalogue + "," + Entry("Firmware/x.bin")), false, "may not hold"},
        ParseRow{"a device name", Manifest(kCatalogue + "," + Entry("Firmware/NUL.eup")), false, "may not hold"},
        ParseRow{"only the extension", Manifest(kCatalogue + "," + Entry("Firmware/.eup")), false, "may not hold"},
        ParseRow{"a control character", Manifest(kCatalogue + "," + Entry("Firmware/a\\u0001.eup")), false,
                 "may not hold"},
        ParseRow{"another top-level file", Manifest(kCatalogue + "," + Entry("setup.exe")), false, "may not hold"},
        ParseRow{"a path listed twice", Manifest(kCatalogue + "," + kImage + "," + kImage), false, "twice"},
        ParseRow{"an image over its cap",
                 Manifest(kCatalogue + "," + Entry("Firmware/x.eup", std::to_string((4u << 20) + 1))), false,
                 "larger than allowed"},
        ParseRow{"a catalogue over its cap", Manifest(Entry("ProductData.db", std::to_string((64u << 20) + 1))),
                 false, "larger than allowed"},
        ParseRow{"a negative size", Manifest(Entry("ProductData.db", "-1")), false, "no size"},
        ParseRow{"a hash one digit short", Manifest(Entry("ProductData.db", "1", kHashA.substr(1))), false,
                 "SHA-256"},
        ParseRow{"a hash with a letter past f", Manifest(Entry("ProductData.db", "1", "g" + kHashA.substr(1))),
                 false, "SHA-256"}),
    veltaro::test::RowName());

// The catalogue plus kMaxFiles images makes kMaxFiles + 1 entries, exactly one too many.
TEST(ManifestParse, MoreFilesThanAllowedAreRefused) {
  std::string files = kCatalogue;
  // The number in each name keeps the paths apart (F0.eup, F1.eup and so on). With equal names the
  // manifest could be refused for a path listed twice instead of for its length.
  for (std::size_t i = 0; i < kMaxFiles; ++i) files += "," + Entry("Firmware/F" + std::to_string(i) + ".eup");
  const ManifestParse parse = ParseFeedManifest(Manifest(files));
  EXPECT_FALSE(parse.manifest);
  EXPECT_NE(parse.fault.find("more files"), std::string::npos) << parse.fault;
}

// Writes a manifest and parses the result, with values picked to be lost easily on the way: the
// largest sequence, an empty file, and a path with spaces and a non-ASCII letter.
TEST(ManifestParse, WrittenManifestReadsBackTheSame) {
  FeedManifest manifest;
  // 2^64 - 1, the largest sequence the field can hold. A reader or writer that went through a
  // double would round it to 2^64 and fail here.
  manifest.sequence = 18446744073709551615u;
  manifest.published = "2026-12-01";
  manifest.minimumProgramVersion = "1.0.3";
  manifest.files.push_back({"ProductData.db", 28672, Sha256Of("catalogue")});
  // The bytes c3 a9 are one UTF-8 letter and must come back as the same two bytes. Size 0 with the
  // digest of the empty string is a valid entry.
  manifest.files.push_back({"Firmware/Drift Pro 80A \xc3\xa9.xup", 0, Sha256Of("")});
  const ManifestParse parse = ParseFeedManifest(WriteFeedManifest(manifest));
  ASSERT_TRUE(parse.manifest) << parse.fault;
  EXPECT_EQ(parse.manifest->sequence, manifest.sequence);
  EXPECT_EQ(parse.manifest->published, manifest.published);
  EXPECT_EQ(parse.manifest->minimumProgramVersion, manifest.minimumProgramVersion);
  // Must hold before the loop below, which indexes both lists up to 2.
  ASSERT_EQ(parse.manifest->files.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parse.manifest->files[i].path, manifest.files[i].path);
    EXPECT_EQ(parse.manifest->files[i].size, manifest.files[i].size);
    EXPECT_EQ(parse.manifest->files[i].sha256, manifest.files[i].sha256);
  }
}

// The round trip above would pass with any hash function, since it only compares digests with
// themselves. These two well-known SHA-256 test values tie Sha256Of to the standard, and HexOf to
// lower case digits in byte order.
TEST(ManifestParse, Sha256MatchesKnownDigests) {
  EXPECT_EQ(HexOf(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexOf(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The path rule by itself, without JSON around it, so bytes that the JSON reader would refuse
// first can be tried too.
TEST(FeedPath, OnlyTheCatalogueAndPlainImageNames) {
  struct Row {
    std::string path;
    bool accepted;
  };
  // Names are compared with case, so productdata.db and A.EUP are refused. A lone c3 byte is
  // broken UTF-8, while c3 a9 is a letter. COM1, a colon and a trailing space are names that
  // Windows treats specially. The s suffix keeps the NUL in "Firmware/A.eup\0x": without it the
  // string would end at .eup and be accepted.
  const Row rows[] = {
      {"ProductData.db", true},          {"Firmware/A.eup", true},        {"Firmware/A B_1.xup", true},
      {"Firmware/\xc3\xa9.eup", true},   {"productdata.db", false},       {"./ProductData.db", false},
      {"Firmware/A.EUP", false},         {"Firmware/", false},            {"Firmware/A.eup/", false},
      {"Firmware//A.eup", false},        {"firmware/A.eup", false},       {"Firmware/a:b.eup", false},
      {"Firmware/COM1.eup", false},      {"Firmware/A.eup ", false},      {"Firmware/\xc3.eup", false},
      {"Firmware/A.eup\0x"s, false},     {"../Firmware/A.eup", false},    {"C:/Firmware/A.eup", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsFeedPath(row.path), row.accepted) << row.path;
}

// The cap depends on the path alone: 4 MiB (4194304 bytes) for .eup, a smaller but nonzero one for
// .xup, and 0 for a name that is no feed file, so not even one byte of such a file fits.
TEST(FeedPath, CapsFollowTheFileKind) {
  EXPECT_EQ(FileCap("ProductData.db"), kCatalogueCap);
  EXPECT_EQ(FileCap("Firmware/A.eup"), 4u << 20);
  EXPECT_GT(FileCap("Firmware/A.xup"), 0u);
  EXPECT_LT(FileCap("Firmware/A.xup"), FileCap("Firmware/A.eup"));
  EXPECT_EQ(FileCap("other.txt"), 0u);
}

// The result is -1, 0 or 1, or nullopt when a version is not dotted numbers. Parts compare as
// numbers, so 1.2 comes before 1.10; missing parts count as 0, so 1.0 equals 1.0.0; leading zeros
// do not matter. The 30-digit pair differs only in its last digit and is far beyond 64 bits, so
// parts cannot simply be converted to an integer.
TEST(CompareVersions, DottedNumbersInOrder) {
  struct Row {
    std::string a, b;
    std::optional<int> order;
  };
  const Row rows[] = {
      {"1.0", "1.0", 0},      {"1.0", "1.0.0", 0},     {"1.0", "1.0.1", -1},  {"1.0.1", "1.2", -1},
      {"1.2", "1.10", -1},    {"2", "1.99", 1},        {"01.2", "1.2", 0},    {"1.0", "99.0", -1},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
      {"1.a", "1.0", std::nullopt}, {"", "1", std::nullopt}, {"1.", "1", std::nullopt},
      {"-1", "1", std::nullopt},    {"1 .0", "1.0", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(CompareVersions(row.a, row.b), row.order) << row.a << " vs " << row.b;
}

}  // namespace
}  // namespace veltaro::feed
