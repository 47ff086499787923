// What only the ESC has: its image is read a second time after the opening
// sequence and must still hold the checked bytes; an empty image is
// refused; its lines are ':' and hex pairs; and every line is held to the
// Intel-HEX record rules before the ESC is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/device_commands.h"
#include "sim/device_models.h"
#include "tests/update/upload_fixture.h"
#include "tests/update/upload_kinds.h"

namespace veltaro {
namespace {

using test::Bytes;
using test::UploadBench;

const std::vector<Bytes> kOpeningWrites = {{0xD6}, {0x39}, {0x31}};
// Four data lines and the end line: five packets.
const std::string kFiveLines = test::EscLines(4, 16) + test::kEscEndLine + "\n";

// ---- The second reading ------------------------------------------------------------------

// The whole opening sequence ran, then not one packet, and the Read File
// Error text.
void ExpectStoppedBeforeThePackets(UploadBench& bench, UploadFault fault) {
  test::ExpectFailed(bench, fault);
  EXPECT_EQ(bench.adapter.writes(), kOpeningWrites);
  EXPECT_EQ(bench.adapter.device()->packetsAccepted(), 0);
  ASSERT_TRUE(bench.report.has_value());
  EXPECT_EQ(bench.report->bytesSent, 0u);
  EXPECT_EQ(ReportText(kEscProfile, *bench.report), u"Read File Error!");
}

// The image is opened again after the opening sequence, and the ESC gets
// exactly the bytes that were checked, or nothing at all.
TEST(EscSecondReading, OnlyTheCheckedBytesAreEverSent) {
  struct Row {
    const char* name;
    // Runs between the preparation and the upload; gets the image's path.
    std::function<void(UploadBench&, const std::filesystem::path&)> change;
    UploadFault fault;  // kNone: completed
  };
  // The same file with every data digit of the data records zeroed: the
  // same size, checksums now wrong.
  std::string zeroed = kFiveLines;
  for (std::size_t line = 0, at = 0; line < 4; ++line, at = zeroed.find('\n', at) + 1) {
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(at + 9), 32, '0');
  }
  const Row rows[] = {
      {"the same bytes written again", [](UploadBench& b, const auto&) { b.WriteImage(kFiveLines); },
       UploadFault::kNone},
      {"image removed", [](UploadBench&, const auto& path) { std::filesystem::remove(path); },
       UploadFault::kReadError},
      {"same size, data zeroed", [&](UploadBench& b, const auto&) { b.WriteImage(zeroed); },
       UploadFault::kImageChanged},
      // Well-formed, the same size, other data in its first record.
      {"another good image", [](UploadBench& b, const auto&) {
         b.WriteImage(test::EscLine(Bytes(16, 0x55)) + "\n" +
                      kFiveLines.substr(kFiveLines.find('\n') + 1));
       }, UploadFault::kImageChanged},
      {"file grew", [](UploadBench& b, const auto&) { b.WriteImage(kFiveLines + kFiveLines); },
       UploadFault::kImageChanged},
      {"file shrank", [](UploadBench& b, const auto&) { b.WriteImage(test::EscLines(1, 16)); },
       UploadFault::kImageChanged},
      {"file emptied", [](UploadBench& b, const auto&) { b.WriteImage(""); },
       UploadFault::kImageChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    const auto path = bench.WriteImage(kFiveLines);
    bench.betweenPasses = [&] { row.change(bench, path); };
    bench.Run();

    if (row.fault == UploadFault::kNone) {
      test::ExpectCompleted(bench);
      EXPECT_EQ(bench.PacketWrites(kOpeningWrites.size()), test::EscPacketsOf(kFiveLines));
      continue;
    }
    ExpectStoppedBeforeThePackets(bench, row.fault);
  }
}

// A writer that keeps the image open stops the second reading the same way.
// (Not in the browser build: it has no file locks.)
TEST(EscSecondReading, AWriterHoldingTheImageStopsIt) {
  UploadBench bench;
  bench.AttachEsc();
  const auto path = bench.WriteImage(kFiveLines);
  bench.betweenPasses = [&] { bench.HoldForWriting(path); };
  bench.Run();
  ExpectStoppedBeforeThePackets(bench, UploadFault::kReadError);
}

// A plan made from bytes alone has no file to read again: it is sent as it
// stands.
TEST(EscSecondReading, APlanWithoutASourceIsSentAsItStands) {
  UploadBench bench;
  bench.AttachEsc();
  const ImageParse parse = ParseEscImage(kFiveLines);
  ASSERT_FALSE(parse.fault);
  test::RecordingObserver observer(bench.adapter);
  const UploadReport report = Upload(bench.link, kEscProfile, parse.plan, observer);
  EXPECT_EQ(report.status, UploadStatus::kCompleted);
  EXPECT_EQ(bench.adapter.device()->acceptedPackets(), test::EscPacketsOf(kFiveLines));
}

// ---- Refused before the ESC is touched --------------------------------------------------

TEST(EscImageRefusals, EmptyAndMalformedImages) {
  const std::string goodLines = test::EscLines(2, 16);
  const std::string end = std::string(test::kEscEndLine) + "\n";
  struct Row {
    const char* name;
    std::string image;
    ImageRefusal refusal;
    int line;  // the fault's line (0: none)
  };
  const Row rows[] = {
      {"empty file", "", ImageRefusal::kFileEmpty, 0},
      // Empty lines make no packet: the size pass gives 0.
      {"only line breaks", "\n\r\n\n", ImageRefusal::kFileEmpty, 0},
      // Malformed images are refused whole, before anything is sent.
      {"bad last line", goodLines + ":0a\n", ImageRefusal::kFormatError, 3},
      {"empty line in the middle", goodLines + "\n" + goodLines, ImageRefusal::kFormatError, 3},
      {"odd digit count", goodLines + ":00000001F\n", ImageRefusal::kFormatError, 3},
      {"CR CR LF line end", goodLines + ":00000001FF\r\r\n", ImageRefusal::kFormatError, 3},
      {"line over 255 characters", goodLines + test::EscLine(Bytes(125, 0x11)) + "\n" + end,
       ImageRefusal::kFormatError, 3},
      {"lower-case digits", ":0a1b\n", ImageRefusal::kFormatError, 1},
      // Damage in the first line no longer lets the rest through unchecked.
      {"a half record alone", ":10000000\n", ImageRefusal::kFormatError, 1},
      {"a bad first line, cut", ":AABB\n" + goodLines, ImageRefusal::kFormatError, 1},
      {"only the end-of-file record", end, ImageRefusal::kFormatError, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    bench.WriteImage(row.image);
    bench.Run();
    test::ExpectRefused(bench, row.refusal);
    if (row.line > 0) {
      ASSERT_TRUE(bench.prepared.fault);
      EXPECT_EQ(bench.prepared.fault->line, row.line);
    }
  }
}

// ---- The Intel-HEX record rule ------------------------------------------------------------

// A record line with its count and checksum worked out independently of
// the code under test.
std::string Record(std::uint8_t type, const Bytes& data, std::uint16_t address = 0) {
  return test::EscLine(data, address, type);
}

// The same record with its checksum byte changed.
std::string WithChecksum(const std::string& line, std::uint8_t checksum) {
  return line.substr(0, line.size() - 2) + test::HexText({checksum});
}

TEST(EscIntelHex, EveryLineIsHeldToTheRecordRules) {
  const std::string a = Record(0x00, {0x01, 0x02, 0x03, 0x04}, 0x0000);
  const std::string b = Record(0x00, {0xAA, 0xBB}, 0x0004);
  const std::string end = test::kEscEndLine;
  struct Row {
    const char* name;
    std::string image;
    int line;            // 0: accepted
    const char* reason;  // a fragment of the fault's reason
  };
  const Row rows[] = {
      {"whole", a + "\n" + b + "\n" + end + "\n", 0, nullptr},
      {"whole, CR LF", a + "\r\n" + b + "\r\n" + end + "\r\n", 0, nullptr},
      {"whole, no final line break", a + "\n" + b + "\n" + end, 0, nullptr},
      {"the other record types pass with their lengths",
       Record(0x02, {0x10, 0x00}) + "\n" + Record(0x03, {0, 0, 1, 0}) + "\n" + Record(0x04, {0x00, 0x00}) +
           "\n" + Record(0x05, {0, 0, 1, 0}) + "\n" + a + "\n" + end + "\n",
       0, nullptr},
      // Intel-HEX has six record types, each of a set data length.
      {"record type 06", a + "\n" + Record(0x06, {0x01}) + "\n" + end + "\n", 2, "record type 06"},
      {"record type FF", a + "\n" + Record(0xFF, {}) + "\n" + end + "\n", 2, "record type FF"},
      {"data retyped as 02", a + "\n" + Record(0x02, {0x01, 0x02, 0x03, 0x04}) + "\n" + end + "\n", 2,
       "type 02 record carries 2 data bytes, this one 4"},
      {"data retyped as 03", a + "\n" + Record(0x03, {0xAA, 0xBB}) + "\n" + end + "\n", 2,
       "type 03 record carries 4"},
      {"data retyped as 04", a + "\n" + Record(0x04, {0x01}) + "\n" + end + "\n", 2, "type 04 record carries 2"},
      {"data retyped as 05", a + "\n" + Record(0x05, {}) + "\n" + end + "\n", 2, "type 05 record carries 4"},
      // The end-of-file record is :00000001FF to the letter.
      {"end record at an address", a + "\n:00123401B9\n", 2, "end-of-file record is :00000001FF"},
      {"end record with data", a + "\n:02123401AABB52\n", 2, "type 01 record carries 0"},
      {"end record with one byte", a + "\n:0100000100FE\n", 2, "type 01 record carries 0"},
      // Blank lines after the end hold nothing and make no packet.
      {"a blank line after the end record", a + "\n" + end + "\n\n", 0, nullptr},
      {"blank CR LF lines after the end record", a + "\r\n" + end + "\r\n\r\n\r\n", 0, nullptr},
      {"only the end-of-file record", end + "\n", 1, "no data records"},
      {"a data record without data", Record(0x00, {}) + "\n" + end + "\n", 2, "no data records"},
      {"bad checksum", a + "\n" + WithChecksum(b, 0x00) + "\n" + end + "\n", 2, "checksum"},
      {"bad checksum in the end record", a + "\n:00000001FE\n", 2, "checksum"},
      {"count larger than the data", a + "\n" + ":03000400AABB" + "\n" + end + "\n", 2, "byte count says 3"},
      {"count smaller than the data", a + "\n" + ":01000400AABBCC" + "\n" + end + "\n", 2, "byte count says 1"},
      {"too short for a record", a + "\n:00000001\n" + end + "\n", 2, "too short"},
      {"end record not last", a + "\n" + end + "\n" + b + "\n" + end + "\n", 3, "after the end-of-file record"},
      {"end record twice", a + "\n" + end + "\n" + end + "\n", 3, "after the end-of-file record"},
      {"a broken line after the end record", a + "\n" + end + "\n:0A\n", 3, "after the end-of-file record"},
      {"no end record", a + "\n" + b + "\n", 2, "without the end-of-file record"},
      {"one record, no end record", a + "\n", 1, "without the end-of-file record"},
      // The line format's own faults come first, with their own words.
      {"odd digits", a + "\n" + b.substr(0, b.size() - 1) + "\n" + end + "\n", 2, "not pairs of hex digits"},
      {"empty line before the end", a + "\n\n" + end + "\n", 2, "empty line"},
      {"a line after blank lines after the end", a + "\n" + end + "\n\n" + b + "\n", 4,
       "after the end-of-file record"},
      // Whatever line is damaged, the first one included.
      {"bad checksum in the first line", WithChecksum(a, 0x00) + "\n" + b + "\n" + end + "\n", 1,
       "checksum"},
      {"a half record alone", ":10000000", 1, "too short"},
      {"a colon alone, then records", ":\n" + a + "\n" + end + "\n", 1, "too short"},
      {"pairs that are no record, then records", ":AABB\n" + a + "\n" + end + "\n", 1, "too short"},
      {"lines that are no records", ":0A1B\n:00\n:\n", 1, "too short"},
      {"byte-order mark", "\xEF\xBB\xBF" + a + "\n" + end + "\n", 1, "byte-order mark"},
      {"lower-case digits", ":01000000ab54\n" + end + "\n", 1, "lower-case"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ImageParse parse = ParseEscImage(row.image);
    if (row.line == 0) {
      EXPECT_FALSE(parse.fault) << parse.fault->reason;
      EXPECT_EQ(parse.plan.packetCount(), test::EscPacketsOf(row.image).size());
      continue;
    }
    ASSERT_TRUE(parse.fault);
    EXPECT_EQ(parse.fault->kind, ImageFaultKind::kFormat);
    EXPECT_EQ(parse.fault->line, row.line);
    EXPECT_NE(parse.fault->reason.find(row.reason), std::string::npos) << parse.fault->reason;
    // Nothing of a refused image is ever sent, whatever the plan holds.
    EXPECT_LE(parse.plan.packetCount(), static_cast<std::size_t>(row.line - 1));
  }
}

// Every shipped image cut short: only a cut right after the end-of-file
// record (with or without its line break) is a whole image; every other
// cut, inside the first line included, is refused before the ESC is
// touched.
TEST(EscIntelHex, TruncatedShippedImagesAreRefused) {
  const std::filesystem::path firmware = test::ShippedBinDir() / "Firmware";
  ASSERT_TRUE(std::filesystem::is_directory(firmware)) << "no shipped images (is VELTARO_BIN_DIR set?)";
  std::vector<std::filesystem::path> images;
  for (const auto& entry : std::filesystem::directory_iterator(firmware)) {
    if (entry.path().extension() == ".eup") images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  ASSERT_GE(images.size(), 8u);
  // Every fourth image, several models and versions: each one is read in
  // full for every cut.
  std::vector<std::filesystem::path> chosen;
  for (std::size_t i = 0; i < images.size(); i += 4) chosen.push_back(images[i]);
  images = chosen;

  int cuts = 0;
  for (const auto& path : images) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    const std::string image(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(ParseEscImage(image).fault);

    // Whole images: the file, and the file without its last line break.
    std::set<std::size_t> whole = {image.size()};
    if (image.ends_with("\r\n")) {
      whole.insert(image.size() - 2);
    } else if (image.ends_with("\n")) {
      whole.insert(image.size() - 1);
    }

    // Cut points: every character of the first two and the last two lines,
    // and 64 line boundaries through the rest with the characters on
    // either side, and a spread of points between them.
    std::vector<std::size_t> lineEnds;
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (image[i] == '\n') lineEnds.push_back(i);
    }
    ASSERT_GT(lineEnds.size(), 4u);
    std::set<std::size_t> at;
    for (std::size_t i = 0; i <= lineEnds[1] + 1; ++i) at.insert(i);
    for (std::size_t i = lineEnds[lineEnds.size() - 3]; i <= image.size(); ++i) at.insert(i);
    for (std::size_t k = 0; k < 64; ++k) {
      const std::size_t end = lineEnds[k * lineEnds.size() / 64];
      for (const std::size_t i : {end - 1, end, end + 1, end + 2}) at.insert(std::min(i, image.size()));
    }
    for (std::size_t i = 0; i < image.size(); i += image.size() / 64 + 1) at.insert(i);

    for (const std::size_t cut : at) {
      const std::string_view prefix(image.data(), cut);
      const ImageParse parse = ParseEscImage(prefix);
      const bool accepted = !parse.fault && !parse.empty;
      EXPECT_EQ(accepted, whole.contains(cut)) << "cut after " << cut << " of " << image.size()
                                               << (parse.fault ? ": " + parse.fault->reason : "");
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 1000);
}

// A refused Intel-HEX image never reaches the ESC, and the preparation
// names the line.
TEST(EscIntelHex, ABrokenRecordIsRefusedBeforeTheEscIsTouched) {
  UploadBench bench;
  bench.AttachEsc();
  std::string image = kFiveLines;
  image[image.find('\n') + 10] = image[image.find('\n') + 10] == '0' ? '1' : '0';  // line 2's data
  bench.WriteImage(image);
  bench.Run();
  test::ExpectRefused(bench, ImageRefusal::kFormatError);
  ASSERT_TRUE(bench.prepared.fault);
  EXPECT_EQ(bench.prepared.fault->line, 2);
  EXPECT_NE(bench.prepared.fault->reason.find("checksum"), std::string::npos);
  EXPECT_EQ(RefusalText(kEscProfile, *bench.prepared.refusal), u"Update Error: Update file format error!");
}

}  // namespace
}  // namespace veltaro
