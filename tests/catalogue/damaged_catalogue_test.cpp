// A catalogue that cannot be read whole is refused, never read as a smaller
// one; a catalogue is only ever read, whatever lies beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/product_catalog.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace veltaro {
namespace {

using testing::DeviceRow;
using testing::FirmwareRow;
using testing::kFixtureKey;
using testing::kPlainSchema;
using testing::CatalogWithAFailingRow;
using testing::ScratchDir;
using testing::WriteWithShell;

using List = std::vector<std::u16string>;

// The cipher's page layout in the shell that writes the fixtures: 1024-byte
// pages ending in a reserved tail of 48 bytes, a 16-byte IV, a 20-byte
// HMAC-SHA1 over the page and its IV, and 12 bytes of padding.
constexpr std::size_t kPageSize = 1024;
constexpr std::size_t kReserved = 48;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Enough rows for a dozen pages: tables, indexes and an overflow chain.
std::string SweepCatalog() {
  std::string sql = std::string(kPlainSchema) +
                    "CREATE INDEX FirmwareByModel ON FirmwareList(DeviceModel);\n"
                    "CREATE INDEX DeviceByVersion ON DeviceList(HWVER_BYTE0, HWVER_BYTE1, HWVER_BYTE2,"
                    " HWVER_BYTE3, EnableFlag);\nBEGIN;\n";
  for (int m = 0; m < 12; ++m) {
    const std::string model = "Model " + std::to_string(m);
    sql += DeviceRow(model, 1, {1, 2, 3, m}, 1);
    for (int v = 0; v < 8; ++v) {
      sql += FirmwareRow(model + " V" + std::to_string(v), "Model" + std::to_string(m) + "_V" + std::to_string(v),
                         model, {m, v, 0, 0}, 1);
    }
  }
  // One name longer than a page: its row spills into overflow pages.
  sql += DeviceRow(std::string(2500, 'L'), 0, {9, 9, 9, 9}, 1);
  return sql + "COMMIT;\n";
}

TEST(DamagedCatalogue, EveryDamagedPageIsRefusedAtOpen) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, SweepCatalog()));
  const std::string sound = ReadAll(dir.DatabasePath());
  ASSERT_EQ(sound.size() % kPageSize, 0u);
  const std::size_t pages = sound.size() / kPageSize;
  ASSERT_GE(pages, 8u);

  List models;
  {
    ProductCatalog catalog;
    ASSERT_EQ(catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);
    models = catalog.FillModelList(1).value();
    ASSERT_EQ(models.size(), 12u);
  }

  // The start of a page (page 1: the salt), its middle (cell content), and
  // in its reserved tail the IV and the MAC that authenticate it.
  const std::size_t offsets[] = {3, kPageSize / 2, kPageSize - kReserved + 5, kPageSize - kReserved + 16 + 7};
  for (std::size_t page = 0; page < pages; ++page) {
    for (const std::size_t offset : offsets) {
      SCOPED_TRACE("page " + std::to_string(page + 1) + ", offset " + std::to_string(offset));
      std::string damaged = sound;
      damaged[page * kPageSize + offset] ^= 0x10;
      WriteAll(dir.DatabasePath(), damaged);
      EXPECT_EQ(ProductCatalog().OpenProductDatabase(dir.ExeDir(), kFixtureKey), CatalogOpenResult::kOpenFailed);
    }
    // The tail's last bytes only pad it to the cipher's block size and are
    // covered by nothing: damage there changes nothing that is read, and the
    // catalogue must then read whole.
    SCOPED_TRACE("page " + std::to_string(page + 1) + ", padding");
    std::string padded = sound;
    padded[page * kPageSize + kPageSize - 3] ^= 0x10;
    WriteAll(dir.DatabasePath(), padded);
    ProductCatalog catalog;
    if (catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey) == CatalogOpenResult::kOk) {
      EXPECT_EQ(catalog.FillModelList(1), models);
    }
  }
}

// A leftover rollback journal beside the catalogue: one the shell wrote
// while renaming the model, saved before it committed (synchronous off, so
// the journal is complete at once, as after a crash). A program that opened
// the catalogue for writing would roll it back into the shipped file (the
// old name returns) and delete it.
std::string HotJournal(const ScratchDir& dir) {
  const auto saved = dir.Path() / "saved-journal";
  const std::string sql = std::string(kPlainSchema) + DeviceRow("Alpha", 1, {1, 2, 3, 4}, 1) +
                          FirmwareRow("Fw One", "FwOne", "Alpha", {1, 2, 3, 4}, 1) +
                          "PRAGMA synchronous=OFF;\nBEGIN;\nUPDATE DeviceList SET DeviceModel='Beta';\n"
                          "UPDATE FirmwareList SET DeviceModel='Beta';\n"
                          ".system cp '" + dir.DatabasePath().string() + "-journal' '" + saved.string() +
                          "'\nCOMMIT;\n";
  EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, sql));
  return ReadAll(saved);
}

TEST(DamagedCatalogue, AStrayJournalChangesNothingAndIsLeftAlone) {
  struct Row {
    const char* name;
    std::string (*journal)(const ScratchDir&);
  };
  const Row rows[] = {
      {"a real leftover journal", HotJournal},
      {"random bytes",
       [](const ScratchDir& dir) {
         EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey,
                                    std::string(kPlainSchema) + DeviceRow("Beta", 1, {1, 2, 3, 4}, 1) +
                                        FirmwareRow("Fw One", "FwOne", "Beta", {1, 2, 3, 4}, 1)));
         std::string bytes;
         std::uint32_t state = 12345;
         for (int i = 0; i < 3000; ++i) {
           state = state * 1103515245u + 12345u;
           bytes += static_cast<char>(state >> 24);
         }
         return bytes;
       }},
      {"an empty file",
       [](const ScratchDir& dir) {
         EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey,
                                    std::string(kPlainSchema) + DeviceRow("Beta", 1, {1, 2, 3, 4}, 1) +
                                        FirmwareRow("Fw One", "FwOne", "Beta", {1, 2, 3, 4}, 1)));
         return std::string();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    const std::string journal = row.journal(dir);
    const auto journalPath = dir.Path() / "ProductData.db-journal";
    WriteAll(journalPath, journal);
    const std::string database = ReadAll(dir.DatabasePath());
    const auto listing = [&] {
      std::vector<std::filesystem::path> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = listing();

    {
      ProductCatalog catalog;
      ASSERT_EQ(catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);
      EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), u"Beta");
      EXPECT_EQ(catalog.FillModelList(1), List{u"Beta"});
      EXPECT_EQ(catalog.FillFirmwareList(u"Beta"), List{u"FwOne"});
    }
    EXPECT_EQ(ReadAll(dir.DatabasePath()), database);
    ASSERT_TRUE(std::filesystem::exists(journalPath));
    EXPECT_EQ(ReadAll(journalPath), journal);
    EXPECT_EQ(listing(), before);  // nothing created beside it either
  }
}

TEST(DamagedCatalogue, AStatementFailingPartWayIsReportedNotTakenAsTheEnd) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, CatalogWithAFailingRow()));
  ProductCatalog catalog;
  ASSERT_EQ(catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);

  // Alpha and Beta come before the failing row: a list of them would look
  // complete and be wrong.
  EXPECT_EQ(catalog.FillModelList(1), std::nullopt);
  EXPECT_EQ(catalog.FillFirmwareList(u"Alpha"), std::nullopt);
  // The counting queries meet the row whatever bytes are asked for.
  EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), std::nullopt);
  EXPECT_FALSE(catalog.LookupFirmware({1, 1, 0, 0}).has_value());
  // Queries that never meet the row still answer.
  EXPECT_EQ(catalog.FillModelList(0), List{});  // DeviceType 0: no Program Box here
}

}  // namespace
}  // namespace veltaro
