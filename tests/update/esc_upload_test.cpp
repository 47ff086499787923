// What only the ESC has: its image is read a second time after the opening
// sequence and sent as it then reads; an empty image is refused; its lines
// are ':' and hex pairs; and an image whose first line is an Intel-HEX
// record is held to the record rules before the ESC is touched.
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

TEST(EscSecondReading, TheFileAsItReadsAfterTheOpeningSequenceIsSent) {
  struct Row {
    const char* name;
    // Runs between the preparation and the upload; gets the image's path.
    std::function<void(UploadBench&, const std::filesystem::path&)> change;
    UploadFault fault;
    int packet;  // where it ended (-1: not at a packet)
    int acceptedPackets;
  };
  const std::string goodLines = test::EscLines(2, 16);
  const Row rows[] = {
      {"image removed", [](UploadBench&, const auto& path) { std::filesystem::remove(path); },
       UploadFault::kReadError, -1, 0},
      {"image held by a writer", [](UploadBench& b, const auto& path) { b.HoldForWriting(path); },
       UploadFault::kReadError, -1, 0},
      {"bad third line",
       [&](UploadBench& b, const auto&) {
         b.WriteImage(goodLines + ":ZZ\n" + test::kEscEndLine + "\n");
       },
       UploadFault::kFormatError, 2, 2},
      // The second reading is held to the line format only; the lines it
      // holds are sent and counted against the first reading.
      {"file grew", [](UploadBench& b, const auto&) { b.WriteImage(test::EscLines(5, 16)); },
       UploadFault::kByteCount, -1, 5},
      {"file shrank", [](UploadBench& b, const auto&) { b.WriteImage(test::EscLines(1, 16)); },
       UploadFault::kByteCount, -1, 1},
      {"file emptied", [](UploadBench& b, const auto&) { b.WriteImage(""); },
       UploadFault::kByteCount, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachEsc();
    const auto path = bench.WriteImage(kFiveLines);
    bench.betweenPasses = [&] { row.change(bench, path); };
    bench.Run();

    test::ExpectFailed(bench, row.fault);
    EXPECT_EQ(bench.report->packet, row.packet);
    EXPECT_EQ(bench.adapter.device()->packetsAccepted(), row.acceptedPackets);
    // The whole opening sequence ran before the image was read again.
    const std::vector<Bytes> writes = bench.adapter.writes();
    ASSERT_GE(writes.size(), kOpeningWrites.size());
    EXPECT_EQ(std::vector<Bytes>(writes.begin(), writes.begin() + 3), kOpeningWrites);
    if (row.fault == UploadFault::kReadError) {
      EXPECT_EQ(writes, kOpeningWrites);
      EXPECT_EQ(ReportText(kEscProfile, *bench.report), u"Read File Error!");
    }
    if (row.fault == UploadFault::kFormatError) {
      ASSERT_TRUE(bench.report->imageFault);
      EXPECT_EQ(bench.report->imageFault->line, 3);
      EXPECT_EQ(ReportText(kEscProfile, *bench.report), u"Update Error: Update file format error!");
    }
    if (row.fault == UploadFault::kByteCount) {
      EXPECT_EQ(ReportText(kEscProfile, *bench.report), u"Update Error: transfer bytes number error!");
    }
  }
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
      {"two line breaks at the end", goodLines + end + "\n", ImageRefusal::kFormatError, 4},
      {"odd digit count", goodLines + ":00000001F\n", ImageRefusal::kFormatError, 3},
      {"CR CR LF line end", goodLines + ":00000001FF\r\r\n", ImageRefusal::kFormatError, 3},
      {"line over 255 characters", goodLines + test::EscLine(Bytes(125, 0x11)) + "\n" + end,
       ImageRefusal::kFormatError, 3},
      {"lower-case digits", ":0a1b\n", ImageRefusal::kFormatError, 1},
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

TEST(EscIntelHex, AFileThatStartsWithARecordIsHeldToTheRecordRules) {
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
      {"only the end-of-file record", end + "\n", 0, nullptr},
      {"other record types pass", Record(0x04, {0x00, 0x00}) + "\n" + a + "\n" + end + "\n", 0, nullptr},
      {"bad checksum", a + "\n" + WithChecksum(b, 0x00) + "\n" + end + "\n", 2, "checksum"},
      {"bad checksum in the end record", a + "\n:00000001FE\n", 2, "checksum"},
      {"count larger than the data", a + "\n" + ":03000400AABB" + "\n" + end + "\n", 2, "byte count says 3"},
      {"count smaller than the data", a + "\n" + ":01000400AABBCC" + "\n" + end + "\n", 2, "byte count says 1"},
      {"too short for a record", a + "\n:00000001\n" + end + "\n", 2, "too short"},
      {"end record not last", a + "\n" + end + "\n" + b + "\n" + end + "\n", 3, "after the end-of-file record"},
      {"end record twice", a + "\n" + end + "\n" + end + "\n", 3, "after the end-of-file record"},
      {"a broken line after the end record", a + "\n" + end + "\n:0A\n", 3, "too short"},
      {"no end record", a + "\n" + b + "\n", 2, "without the end-of-file record"},
      {"one record, no end record", a + "\n", 1, "without the end-of-file record"},
      // The line format's own faults come first, with their own words.
      {"odd digits", a + "\n" + b.substr(0, b.size() - 1) + "\n" + end + "\n", 2, "not pairs of hex digits"},
      {"empty line before the end", a + "\n\n" + end + "\n", 2, "empty line"},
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
    // The plan holds the lines before the fault.
    EXPECT_EQ(parse.plan.packetCount(), static_cast<std::size_t>(row.line - 1));
  }
}

TEST(EscIntelHex, AFileThatDoesNotStartWithARecordIsReadAsBefore) {
  struct Row {
    const char* name;
    std::string image;
  };
  // The first line's checksum is wrong: no Intel-HEX file.
  const std::string noRecord = WithChecksum(Record(0x00, {0x01}), 0x00);
  const Row rows[] = {
      // ':' and pairs, but no record: the count does not match.
      {"pairs that are no records", ":0A1B\n:00\n:\n"},
      // Later lines are never held to the rules.
      {"a broken record after the first line", ":0A1B\n:0100000001FF\n:00000001FE\n"},
      {"no end-of-file record", noRecord + "\n" + Record(0x00, {0x02}) + "\n"},
      {"the end-of-file record twice", noRecord + "\n:00000001FF\n:00000001FF\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ImageParse parse = ParseEscImage(row.image);
    EXPECT_FALSE(parse.fault) << parse.fault->reason;
    EXPECT_EQ(parse.plan.packetCount(), test::EscPacketsOf(row.image).size());
  }
  // And the whole upload runs: lines the simulated ESC frames by their
  // count byte, the first with a wrong checksum.
  const std::string image = noRecord + "\n" + WithChecksum(Record(0x00, {0x02, 0x03}), 0x55) + "\n";
  UploadBench bench;
  bench.AttachEsc();
  bench.WriteImage(image);
  bench.Run();
  test::ExpectCompleted(bench);
  EXPECT_EQ(bench.PacketWrites(kOpeningWrites.size()), test::EscPacketsOf(image));
}

// Every shipped image cut short: only a cut right after the end-of-file
// record (with or without its line break) is a whole image; every other
// cut that leaves the first line whole is refused before the ESC is
// touched. A cut inside the first line leaves no record at all, so that
// file is read by the line format alone, as any file that is not
// Intel-HEX: ':' and pairs pass, an odd digit count does not.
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

    const std::size_t firstLineEnd = image.find('\n');
    for (const std::size_t cut : at) {
      const std::string_view prefix(image.data(), cut);
      const ImageParse parse = ParseEscImage(prefix);
      const bool accepted = !parse.fault && !parse.empty;
      // Inside the first line: ':' and an even number of digits.
      const bool expected = cut < firstLineEnd ? cut % 2 == 1 : whole.contains(cut);
      EXPECT_EQ(accepted, expected) << "cut after " << cut << " of " << image.size()
                                    << (parse.fault ? ": " + parse.fault->reason : "");
      if (cut >= firstLineEnd) ++cuts;
    }
  }
  EXPECT_GT(cuts, 1000);  // cuts past the first line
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
