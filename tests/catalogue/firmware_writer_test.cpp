// The sample image writer: images follow their format, tile exactly, carry
// the version tag in one record, and come out the same for the same seed.
#include <gtest/gtest.h>

#include "tests/catalogue/image_check.h"
#include "tools/firmware_writer.h"

namespace veltaro {
namespace {

using testing::FindVersionTag;
using testing::ImageReading;

enum class Kind { kEsc, kBox };

struct WriterCase {
  const char* name;
  Kind kind;
  VersionBytes version;
  std::size_t dataBytes;
  std::uint32_t seed;
};

const WriterCase kWriterCases[] = {
    {"EscSmallest", Kind::kEsc, {0x45, 0x3C, 0x01, 0x00}, 12, 1},
    {"EscOneFullRecord", Kind::kEsc, {0x45, 0x3C, 0x01, 0x01}, 16, 2},
    {"EscShortLastRecord", Kind::kEsc, {0x45, 0x3C, 0x01, 0x02}, 27, 3},  // tag must go in the record before
    {"EscLastRecordFitsTag", Kind::kEsc, {0x45, 0x78, 0x02, 0x00}, 28, 4},
    {"Esc4KiB", Kind::kEsc, {0x45, 0x50, 0x02, 0x01}, 4096, 5},
    {"Esc32KiB", Kind::kEsc, {0xFF, 0xFF, 0xFF, 0xFF}, 32768, 6},
    {"EscLargest", Kind::kEsc, {0x00, 0x00, 0x00, 0x00}, 65536, 0},
    {"BoxSmallest", Kind::kBox, {0x01, 0x00, 0x02, 0x03}, 12, 1},
    {"BoxOneRecord", Kind::kBox, {0x01, 0x00, 0x02, 0x04}, 32, 2},
    {"BoxSeveralRecords", Kind::kBox, {0x01, 0x00, 0x03, 0x00}, 1000, 3},
    {"Box20KiB", Kind::kBox, {0x02, 0x00, 0x01, 0x00}, 20480, 4},
    {"BoxNearCapacity", Kind::kBox, {0xFF, 0x00, 0xFF, 0x00}, 128000, 5},
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

std::string Make(const WriterCase& c, std::uint32_t seed) {
  return c.kind == Kind::kEsc ? MakeEscImage(c.version, c.dataBytes, seed) : MakeBoxImage(c.version, c.dataBytes, seed);
}

class FirmwareWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(FirmwareWriterTest, ImageFollowsItsFormatAndCarriesTheTag) {
  const WriterCase& c = GetParam();
  const std::string image = Make(c, c.seed);
  const ImageReading reading = c.kind == Kind::kEsc ? testing::ReadEscImage(image) : testing::ReadBoxImage(image);
  ASSERT_TRUE(reading.ok) << reading.error;
  EXPECT_EQ(reading.dataBytes, c.dataBytes);
  const auto tag = FindVersionTag(reading);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(*tag, c.version);
  if (c.kind == Kind::kEsc) {
    for (std::size_t i = 0; i + 1 < reading.records.size(); ++i) EXPECT_EQ(reading.records[i].size(), 16u);
  } else {
    EXPECT_EQ(image.back(), '\n');
  }
}

TEST_P(FirmwareWriterTest, SameSeedSameImageOtherSeedOtherData) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(Make(c, c.seed), Make(c, c.seed));
  if (c.dataBytes > kFirmwareIdLength) {  // an image of the tag alone has no data to vary
    EXPECT_NE(Make(c, c.seed), Make(c, c.seed + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, FirmwareWriterTest, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareWriterLimits, OutOfRangeSizesGiveNoImage) {
  const VersionBytes version = {1, 2, 3, 4};
  EXPECT_EQ(MakeEscImage(version, 11, 1), "");
  EXPECT_EQ(MakeEscImage(version, 0, 1), "");
  EXPECT_EQ(MakeEscImage(version, 65537, 1), "");
  EXPECT_EQ(MakeBoxImage(version, 11, 1), "");
  EXPECT_EQ(MakeBoxImage(version, 131072, 1), "");  // the length bytes push it past the capacity
}

// The reader used above must itself refuse broken images, or the writer
// tests prove nothing.
TEST(ImageCheck, RefusesBrokenImages) {
  const struct {
    bool esc;
    std::string text;
  } broken[] = {
      {true, ":0100000041BE\n"},                  // no end record
      {true, ":0100000041BF\n:00000001FF\n"},     // checksum
      {true, ":0100000041be\n:00000001FF\n"},     // lower case
      {true, ":0200000041BE\n:00000001FF\n"},     // length byte
      {true, ":0100010041BD\n:00000001FF\n"},     // address gap
      {true, ":0100000041BE\r\n:00000001FF\n"},   // CR
      {true, ":0100000041BE\n:00000001FF"},       // no final LF
      {false, "0001AB0001\n"},                     // record runs past the end
      {false, "00FE" + std::string(254 * 2, 'A')},  // 254 data bytes
      {false, "0001AB\n0001CD"},                    // line break inside
      {false, "0001ab"},                            // lower case
      {false, "0001AB0"},                           // odd digit
  };
  for (const auto& b : broken) {
    const ImageReading reading = b.esc ? testing::ReadEscImage(b.text) : testing::ReadBoxImage(b.text);
    EXPECT_FALSE(reading.ok) << b.text;
  }
  EXPECT_TRUE(testing::ReadEscImage(":0100000041BE\n:00000001FF\n").ok);
  EXPECT_TRUE(testing::ReadBoxImage("0001AB0002CDEF\n").ok);
}

}  // namespace
}  // namespace veltaro
