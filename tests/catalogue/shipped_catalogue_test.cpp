// The ProductData.db and Firmware/ images the build puts beside the program:
// the rows the simulator's built-in devices rely on, the rules the rows keep,
// and one well-formed image per firmware row.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "catalogue/catalog_key_default.h"
#include "catalogue/product_catalog.h"
#include "catalogue/sqlcipher_api.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/catalogue/image_check.h"

namespace veltaro {
namespace {

using testing::BinDir;
using List = std::vector<std::u16string>;

class ShippedCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(catalog.OpenProductDatabase(BinDir().u16string() + u"/", DefaultCatalogKey()), CatalogOpenResult::kOk)
        << "in " << BinDir();
  }
  ProductCatalog catalog;
};

TEST_F(ShippedCatalogue, DevicesIdentifyByHardwareBytes) {
  const struct {
    VersionBytes hardware;
    const char16_t* model;
  } cases[] = {
      {{0x56, 0x45, 0x01, 0x3C}, u"Tempest 60A"},
      {{0x56, 0x45, 0x01, 0x78}, u"Tempest 120A"},
      {{0x56, 0x45, 0x02, 0x50}, u"Drift Pro 80A"},
      {{0x56, 0x45, 0x03, 0x1E}, u"Crawler's 30A"},
      {{0x50, 0x42, 0x01, 0x00}, u"Program Box"},
      {{0x50, 0x42, 0x02, 0x00}, u"Program Box II"},
      {{0x56, 0x45, 0x01, 0x2D}, u""},  // the disabled ESC model
  };
  for (const auto& c : cases) {
    EXPECT_EQ(catalog.LookupDeviceModel(c.hardware), c.model);
  }
}

TEST_F(ShippedCatalogue, FirmwareIdentifiesBySoftwareBytes) {
  const struct {
    VersionBytes software;
    const char16_t* name;
    const char16_t* file;
    const char16_t* model;
  } cases[] = {
      {{0x45, 0x3C, 0x01, 0x00}, u"V1.0", u"Tempest60A_V1_0", u"Tempest 60A"},
      {{0x45, 0x3C, 0x01, 0x01}, u"V1.1", u"Tempest60A_V1_1", u"Tempest 60A"},
      {{0x45, 0x3C, 0x01, 0x02}, u"V1.2", u"Tempest60A_V1_2", u"Tempest 60A"},
      {{0x01, 0x00, 0x02, 0x03}, u"V2.3", u"ProgramBox_V2_3", u"Program Box"},
      {{0x01, 0x00, 0x02, 0x04}, u"V2.4", u"ProgramBox_V2_4", u"Program Box"},
      {{0x01, 0x00, 0x03, 0x00}, u"V3.0", u"ProgramBox_V3_0", u"Program Box"},
  };
  for (const auto& c : cases) {
    const FirmwareMatch match = catalog.LookupFirmware(c.software).value();
    EXPECT_EQ(match.firmwareName, c.name);
    EXPECT_EQ(match.firmwareFile, c.file);
    EXPECT_EQ(match.firmwareModel, c.model);
  }
}

TEST_F(ShippedCatalogue, ModelListsHoldTheEnabledModelsOfEachKind) {
  const List esc = catalog.FillModelList(1).value();
  const List box = catalog.FillModelList(0).value();  // DeviceType 0: Program Box
  for (const char16_t* model : {u"Tempest 60A", u"Tempest 120A", u"Drift Pro 80A",
                                u"Crawler's 30A"}) {
    EXPECT_EQ(std::count(esc.begin(), esc.end(), model), 1);
  }
  EXPECT_EQ(std::count(esc.begin(), esc.end(), u"Tempest 45A"), 0);
  EXPECT_EQ(box, (List{u"Program Box", u"Program Box II"}));
  // Each listed model has firmware to offer, the apostrophe model included.
  for (const auto& model : esc) EXPECT_FALSE(catalog.FillFirmwareList(model).value().empty());
  for (const auto& model : box) EXPECT_FALSE(catalog.FillFirmwareList(model).value().empty());
}

// ---- The rows, read directly -------------------------------------------------

struct Row {
  std::string fileName;
  std::string model;
  int enable = 0;
  VersionBytes version{};
};

struct Model {
  int type = -1;
  int enable = 0;
  VersionBytes hardware{};
};

struct ShippedRows {
  std::map<std::string, Model> models;
  std::vector<Row> firmware;
};

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

ShippedRows ReadShippedRows() {
  ShippedRows rows;
  sqlite3* raw = nullptr;
  // sqlite3_open_v2 takes the name as UTF-8 on every platform.
  const std::u8string path = (BinDir() / "ProductData.db").u8string();
  sqlite3_open_v2(reinterpret_cast<const char*>(path.c_str()), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
  const std::string_view key = DefaultCatalogKey();
  sqlite3_key(raw, key.data(), static_cast<int>(key.size()));
  auto each = [&](const char* sql, auto take) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) take(statement);
    sqlite3_finalize(statement);
  };
  auto text = [](sqlite3_stmt* s, int c) {
    const auto* t = sqlite3_column_text(s, c);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  auto bytes = [](sqlite3_stmt* s, int first) {
    VersionBytes v{};
    for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sqlite3_column_int(s, first + i));
    return v;
  };
  each("SELECT DeviceModel, DeviceType, EnableFlag, HWVER_BYTE0, HWVER_BYTE1, HWVER_BYTE2, HWVER_BYTE3 FROM DeviceList",
       [&](sqlite3_stmt* s) {
         rows.models[text(s, 0)] = Model{sqlite3_column_int(s, 1), sqlite3_column_int(s, 2), bytes(s, 3)};
       });
  each("SELECT FileName, DeviceModel, EnableFlag, SWVER_BYTE0, SWVER_BYTE1, SWVER_BYTE2, SWVER_BYTE3 FROM FirmwareList",
       [&](sqlite3_stmt* s) { rows.firmware.push_back(Row{text(s, 0), text(s, 1), sqlite3_column_int(s, 2), bytes(s, 3)}); });
  return rows;
}

TEST(ShippedCatalogueRows, FileIsEncrypted) {
  std::ifstream file(BinDir() / "ProductData.db", std::ios::binary);
  std::string header(16, '\0');
  ASSERT_TRUE(file.read(header.data(), 16));
  EXPECT_NE(header, std::string("SQLite format 3\0", 16));
}

TEST(ShippedCatalogueRows, RowsKeepTheCatalogueRules) {
  const ShippedRows rows = ReadShippedRows();
  ASSERT_FALSE(rows.models.empty());
  ASSERT_FALSE(rows.firmware.empty());
  std::set<VersionBytes> enabledVersions;
  int disabledFirmware = 0;
  for (const Row& row : rows.firmware) {
    SCOPED_TRACE(row.fileName);
    const auto model = rows.models.find(row.model);
    ASSERT_NE(model, rows.models.end()) << "firmware of an unknown model";
    if (row.enable == 1) {
      EXPECT_TRUE(enabledVersions.insert(row.version).second) << "software bytes used twice";
    } else {
      ++disabledFirmware;
    }
    if (model->second.type == 0) {
      // The box reports its hardware bytes 2 and 3 as software bytes 0 and 1.
      EXPECT_EQ(row.version[0], model->second.hardware[2]);
      EXPECT_EQ(row.version[1], model->second.hardware[3]);
    }
  }
  EXPECT_GT(disabledFirmware, 0);
  for (const auto& [name, model] : rows.models) {
    if (model.enable != 1) continue;
    // Captured by an init-capture: clang 14 (the browser build) cannot
    // capture a structured binding itself.
    const auto count = std::count_if(rows.firmware.begin(), rows.firmware.end(), [&modelName = name](const Row& row) {
      return row.model == modelName && row.enable == 1;
    });
    EXPECT_GE(count, 2) << name << " offers too few firmware versions";
  }
}

TEST(ShippedCatalogueRows, EveryFirmwareRowHasItsImage) {
  const ShippedRows rows = ReadShippedRows();
  ASSERT_FALSE(rows.firmware.empty());
  for (const Row& row : rows.firmware) {
    SCOPED_TRACE(row.fileName);
    const bool esc = rows.models.at(row.model).type == 1;
    std::ifstream file(BinDir() / "Firmware" / (row.fileName + (esc ? ".eup" : ".xup")), std::ios::binary);
    ASSERT_TRUE(file.is_open());
    std::stringstream text;
    text << file.rdbuf();
    const testing::ImageReading reading = esc ? testing::ReadEscImage(text.str()) : testing::ReadBoxImage(text.str());
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_GE(reading.dataBytes, 2048u);
    EXPECT_EQ(testing::FindVersionTag(reading), row.version);
  }
}

}  // namespace
}  // namespace veltaro
