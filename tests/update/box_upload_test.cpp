// What only the Program Box has: its image is decoded whole before the
// device is touched, and its records must tile the image. An image that
// decodes to nothing is refused as empty, as the ESC's is: an update of
// nothing is never reported as an update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/device_models.h"
#include "tests/update/upload_fixture.h"
#include "tests/update/upload_kinds.h"
#include "update/firmware_image.h"

namespace veltaro {
namespace {

using test::Bytes;
using test::UploadBench;

const std::vector<Bytes> kOpeningWrites = {{0xD6}, {0xD7}};

TEST(BoxImageRefusals, AUnitThatIsNoHexPairIsFoundBeforeTheBoxIsTouched) {
  const std::string good = test::FiveBoxRecords().substr(0, 2 * 42 * 2);  // two whole records
  struct Row {
    const char* name;
    std::string image;
    std::int64_t offset;  // the first unit that is no pair, in decoded bytes
  };
  const Row rows[] = {
      {"lower-case digit", good + "0001a0\n", 86},
      {"line break between pairs", good + "\n" + good, 84},
      {"odd digit count and a line break", good + "0\n", 84},
      // Past the file cap: refused unread, so no offset.
      {"over the capacity",
       [] {
         std::string image;
         for (int i = 0; i < 520; ++i) image += test::HexText(test::BoxRecord(253, 0x44));  // 132,600 bytes
         return image;
       }(),
       -1},
      // Within the file cap, one pair more than the capacity.
      {"one byte over the capacity", std::string(2 * kBoxImageCapacity + 2, '0'),
       static_cast<std::int64_t>(kBoxImageCapacity)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    bench.WriteImage(row.image);
    bench.Run();
    test::ExpectRefused(bench, ImageRefusal::kFormatError);
    ASSERT_TRUE(bench.prepared.fault);
    EXPECT_EQ(bench.prepared.fault->offset, row.offset);
    EXPECT_EQ(bench.prepared.fault->line, 0);
  }
}

// The record chain must tile the image, each record within one transfer,
// before anything is sent.
TEST(BoxChain, RecordsThatDoNotTileTheImageAreRefused) {
  const std::string good = test::FiveBoxRecords().substr(0, 2 * 42 * 2);  // two whole records
  struct Row {
    const char* name;
    std::string image;
    std::int64_t offset;  // the record at fault
  };
  const Row rows[] = {
      {"last record runs past the end", good + "000501020304\n", 84},
      {"lone byte at the end", good + "00\n", 84},
      {"record of 256 bytes", good + test::HexText(test::BoxRecord(254, 1)), 84},
      {"first record runs past the end", "0005AA", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    bench.WriteImage(row.image);
    bench.Run();
    test::ExpectRefused(bench, ImageRefusal::kChainError);
    ASSERT_TRUE(bench.prepared.fault);
    EXPECT_EQ(bench.prepared.fault->kind, ImageFaultKind::kChain);
    EXPECT_EQ(bench.prepared.fault->offset, row.offset);
    EXPECT_EQ(RefusalText(kBoxProfile, *bench.prepared.refusal),
              u"Update Error: transfer bytes number error!");
  }
}

TEST(BoxTinyImages, NothingToSendIsRefusedAndASmallImageIsWritten) {
  struct Row {
    const char* name;
    std::string image;
    std::vector<Bytes> records;  // none: refused as empty before the box is touched
  };
  const Row rows[] = {
      {"empty file", "", {}},
      {"single character", "\n", {}},
      {"one record of N = 3", "0003ABCDEF\n", {{0x00, 0x03, 0xAB, 0xCD, 0xEF}}},
      {"one empty record", "0000", {{0x00, 0x00}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UploadBench bench;
    bench.AttachBox();
    bench.WriteImage(row.image);
    bench.Run();
    if (row.records.empty()) {
      test::ExpectRefused(bench, ImageRefusal::kFileEmpty);
      EXPECT_EQ(RefusalText(kBoxProfile, ImageRefusal::kFileEmpty), u"The file is empty!");
      EXPECT_TRUE(bench.adapter.writes().empty());
      continue;
    }
    test::ExpectCompleted(bench);
    std::vector<Bytes> expectedWrites = kOpeningWrites;
    expectedWrites.insert(expectedWrites.end(), row.records.begin(), row.records.end());
    EXPECT_EQ(bench.adapter.writes(), expectedWrites);
    EXPECT_EQ(bench.adapter.device()->acceptedPackets(), row.records);
    EXPECT_EQ(bench.observer.reports.size(), row.records.size());
  }
}

}  // namespace
}  // namespace veltaro
