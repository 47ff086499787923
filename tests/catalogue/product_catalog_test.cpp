// ProductCatalog against databases written by the sqlcipher shell.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalog_key_default.h"
#include "catalogue/product_catalog.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace veltaro {
namespace {

using testing::BinDir;
using testing::DeviceRow;
using testing::EnvGuard;
using testing::FirmwareRow;
using testing::kFixtureKey;
using testing::kPlainSchema;
using testing::ScratchDir;
using testing::WriteWithShell;

using List = std::vector<std::u16string>;

void ExpectNothingFound(const ProductCatalog& catalog) {
  EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), u"");
  const FirmwareMatch match = catalog.LookupFirmware({1, 2, 3, 4}).value();
  EXPECT_EQ(match.firmwareName, kUnknownVersion);
  EXPECT_EQ(match.firmwareFile, u"");
  EXPECT_EQ(match.firmwareModel, u"");
  EXPECT_EQ(catalog.FillModelList(1), List{});
  EXPECT_EQ(catalog.FillModelList(2), List{});
  EXPECT_EQ(catalog.FillFirmwareList(u"Alpha"), List{});
}

// ---- Opening ---------------------------------------------------------------

const std::string kSmallCatalog = std::string(kPlainSchema) + DeviceRow("Alpha", 1, {1, 2, 3, 4}, 1) +
                                  FirmwareRow("Fw One", "FwOne", "Alpha", {1, 2, 3, 4}, 1);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes, std::streamoff at = 0) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) file.open(path, std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct OpenCase {
  const char* name;
  // Prepares the scratch folder; returns the folder to open (empty: the
  // scratch folder itself).
  std::function<std::filesystem::path(const ScratchDir&)> prepare;
  CatalogOpenResult expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase kOpenCases[] = {
    {"Good",
     [](const ScratchDir& dir) {
       EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, kSmallCatalog));
       return std::filesystem::path();
     },
     CatalogOpenResult::kOk},
    {"NonAsciiFolder",
     [](const ScratchDir& dir) {
       const auto folder = dir.Path() / u8"Prüfstand 测试";
       std::filesystem::create_directory(folder);
       // Written where the shell's command line can name it on every
       // platform (a Windows command line is in the ANSI code page), then
       // moved into the folder whose name is under test.
       EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, kSmallCatalog));
       std::filesystem::rename(dir.DatabasePath(), folder / "ProductData.db");
       return folder.u16string() + u"/";
     },
     CatalogOpenResult::kOk},
    {"MissingFile", [](const ScratchDir&) { return std::filesystem::path(); }, CatalogOpenResult::kMissing},
    {"WrongKey",
     [](const ScratchDir& dir) {
       EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), "another-key", kSmallCatalog));
       return std::filesystem::path();
     },
     CatalogOpenResult::kOpenFailed},
    {"UnencryptedDatabase",
     [](const ScratchDir& dir) {
       EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), "", kSmallCatalog));
       return std::filesystem::path();
     },
     CatalogOpenResult::kOpenFailed},
    {"FirstPageDamaged",
     [](const ScratchDir& dir) {
       EXPECT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, kSmallCatalog));
       WriteBytes(dir.DatabasePath(), std::string(64, '\x5A'), 100);
       return std::filesystem::path();
     },
     CatalogOpenResult::kOpenFailed},
    {"TextFile",
     [](const ScratchDir& dir) {
       WriteBytes(dir.DatabasePath(), std::string(5000, 'x'));
       return std::filesystem::path();
     },
     CatalogOpenResult::kOpenFailed},
    {"EmptyFile",
     [](const ScratchDir& dir) {
       WriteBytes(dir.DatabasePath(), "");
       return std::filesystem::path();
     },
     CatalogOpenResult::kOpenFailed},
    {"FolderInPlaceOfFile",
     [](const ScratchDir& dir) {
       std::filesystem::create_directory(dir.DatabasePath());
       return std::filesystem::path();
     },
     CatalogOpenResult::kOpenFailed},
};

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, ReportsOutcomeAndStaysUsable) {
  ScratchDir dir;
  std::filesystem::path exeDir = GetParam().prepare(dir);
  if (exeDir.empty()) exeDir = dir.ExeDir();

  ProductCatalog catalog;
  EXPECT_EQ(catalog.OpenProductDatabase(exeDir, kFixtureKey), GetParam().expected);
  EXPECT_EQ(catalog.IsOpen(), GetParam().expected == CatalogOpenResult::kOk);
  if (GetParam().expected == CatalogOpenResult::kOk) {
    EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), u"Alpha");
    EXPECT_EQ(catalog.FillFirmwareList(u"Alpha"), List{u"FwOne"});
  } else {
    ExpectNothingFound(catalog);  // a refused catalogue answers every call with nothing
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, OpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenTest, ReopeningAfterAFailureDropsTheOldConnection) {
  ScratchDir good;
  ASSERT_TRUE(WriteWithShell(good.DatabasePath(), kFixtureKey, kSmallCatalog));
  ScratchDir empty;

  ProductCatalog catalog;
  ASSERT_EQ(catalog.OpenProductDatabase(good.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);
  EXPECT_EQ(catalog.OpenProductDatabase(empty.ExeDir(), kFixtureKey), CatalogOpenResult::kMissing);
  EXPECT_FALSE(catalog.IsOpen());
  ExpectNothingFound(catalog);
}

// ---- The shared lookup catalogue ---------------------------------------------

class LookupCatalog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new ScratchDir;
    std::string sql = kPlainSchema;
    sql += DeviceRow("Alpha", 1, {1, 2, 3, 4}, 1);
    sql += DeviceRow("Twin A", 1, {10, 10, 10, 10}, 1);
    sql += DeviceRow("Twin B", 1, {10, 10, 10, 10}, 1);
    sql += DeviceRow(std::nullopt, 1, {20, 1, 1, 1}, 1);
    sql += DeviceRow("", 1, {21, 1, 1, 1}, 1);
    sql += DeviceRow("Hidden", 1, {30, 30, 30, 30}, 0);
    sql += DeviceRow("Shown", 1, {31, 31, 31, 31}, 1);
    sql += DeviceRow("Shadow", 1, {31, 31, 31, 31}, 0);
    sql += DeviceRow("Flag Two", 1, {32, 32, 32, 32}, 2);
    sql += DeviceRow("Solo", 1, {33, 1, 1, 1}, 1);
    sql += DeviceRow("Solo Shadow", 1, {33, 1, 1, 2}, 0);
    sql += DeviceRow("Max", 1, {255, 255, 255, 255}, 1);
    sql += DeviceRow("High", 1, {128, 200, 255, 0}, 1);
    sql += DeviceRow("Crawler's Mate", 1, {40, 1, 1, 1}, 1);
    sql += DeviceRow("Schnell Über 40A", 1, {41, 1, 1, 1}, 1);
    sql += DeviceRow("Box", 0, {80, 66, 1, 0}, 1);
    sql += DeviceRow("Box Hidden", 0, {80, 66, 9, 0}, 0);
    sql += DeviceRow("Kind Two", 2, {90, 1, 1, 1}, 1);

    sql += FirmwareRow("Fw One", "FwOne", "Alpha", {1, 2, 3, 4}, 1);
    sql += FirmwareRow("Fw Dup A", "DupA", "Twin A", {10, 10, 10, 10}, 1);
    sql += FirmwareRow("Fw Dup B", "DupB", "Twin B", {10, 10, 10, 10}, 1);
    sql += FirmwareRow("No Model", "NoModelFile", "", {20, 1, 1, 1}, 1);
    sql += FirmwareRow("Null Model", "NullModelFile", std::nullopt, {21, 1, 1, 1}, 1);
    sql += FirmwareRow(std::nullopt, std::nullopt, "Gamma", {22, 1, 1, 1}, 1);
    sql += FirmwareRow("Hidden Fw", "HiddenFile", "Alpha", {30, 30, 30, 30}, 0);
    sql += FirmwareRow("Active", "ActiveFile", "Alpha", {50, 1, 1, 1}, 1);
    sql += FirmwareRow("Inactive", "InactiveFile", "Alpha", {50, 1, 1, 2}, 0);
    sql += FirmwareRow("Max Fw", "MaxFile", "Max", {255, 255, 255, 255}, 1);
    sql += FirmwareRow("Mate Fw", "MateFile", "Crawler's Mate", {40, 1, 1, 1}, 1);
    sql += FirmwareRow("Über Fw", "UeberFile", "Schnell Über 40A", {41, 1, 1, 1}, 1);
    // One image listed for two models, and once more, disabled, for one.
    sql += FirmwareRow("Shared Old", "SharedFile", "Twin A", {60, 1, 1, 0}, 0);
    sql += FirmwareRow("Shared", "SharedFile", "Twin B", {60, 1, 1, 1}, 1);
    sql += FirmwareRow("Shared", "SharedFile", "Twin A", {60, 1, 1, 1}, 1);
    ASSERT_TRUE(WriteWithShell(dir->DatabasePath(), kFixtureKey, sql));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { ASSERT_EQ(catalog.OpenProductDatabase(dir->ExeDir(), kFixtureKey), CatalogOpenResult::kOk); }

  static ScratchDir* dir;
  ProductCatalog catalog;
};

ScratchDir* LookupCatalog::dir = nullptr;

// ---- LookupDeviceModel -------------------------------------------------------

struct DeviceCase {
  const char* name;
  VersionBytes hardware;
  const char16_t* model;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

const DeviceCase kDeviceCases[] = {
    {"FourBytes", {1, 2, 3, 4}, u"Alpha"},
    {"ThreeBytes", {1, 2, 3, 9}, u"Alpha"},
    {"TwoBytes", {1, 2, 7, 7}, u"Alpha"},
    {"NoMatch", {1, 3, 3, 4}, u""},
    {"SameBytesTwice", {10, 10, 10, 10}, u""},
    {"SameBytesTwiceAtThreeBytes", {10, 10, 10, 11}, u""},
    {"NullModel", {20, 1, 1, 1}, u""},
    {"EmptyModel", {21, 1, 1, 1}, u""},
    {"DisabledRow", {30, 30, 30, 30}, u""},
    {"DisabledTwinIsNotCounted", {31, 31, 31, 31}, u"Shown"},
    {"FlagOtherThanOneHides", {32, 32, 32, 32}, u""},
    {"DisabledNeighbourNotCountedAtThreeBytes", {33, 1, 1, 5}, u"Solo"},
    {"Byte255", {255, 255, 255, 255}, u"Max"},
    {"Byte255AtTwoBytes", {255, 255, 0, 0}, u"Max"},
    {"HighBytes", {128, 200, 255, 0}, u"High"},
    {"Apostrophe", {40, 1, 1, 1}, u"Crawler's Mate"},
    {"NonAsciiName", {41, 1, 1, 1}, u"Schnell \u00DCber 40A"},
    {"ProgramBox", {80, 66, 1, 0}, u"Box"},
};

class DeviceLookupTest : public LookupCatalog, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceLookupTest, NamesTheModel) {
  EXPECT_EQ(catalog.LookupDeviceModel(GetParam().hardware), GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DeviceLookupTest, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- LookupFirmware ----------------------------------------------------------

struct FirmwareCase {
  const char* name;
  VersionBytes software;
  const char16_t* firmwareName;
  const char16_t* firmwareFile;
  const char16_t* firmwareModel;
};

void PrintTo(const FirmwareCase& c, std::ostream* os) { *os << c.name; }

const FirmwareCase kFirmwareCases[] = {
    {"FourBytes", {1, 2, 3, 4}, u"Fw One", u"FwOne", u"Alpha"},
    {"ThreeBytesNamesModelOnly", {1, 2, 3, 9}, kUnknownVersion, u"", u"Alpha"},
    {"TwoBytesNamesModelOnly", {1, 2, 9, 9}, kUnknownVersion, u"", u"Alpha"},
    {"NoMatch", {9, 9, 9, 9}, kUnknownVersion, u"", u""},
    {"SameBytesTwice", {10, 10, 10, 10}, kUnknownVersion, u"", u""},
    // Levels 2 and 3 meet the same row again: name and file must survive them.
    {"EmptyModelKeepsNameAndFile", {20, 1, 1, 1}, u"No Model", u"NoModelFile", u""},
    {"NullModelKeepsNameAndFile", {21, 1, 1, 1}, u"Null Model", u"NullModelFile", u""},
    {"NullNameReadsEmpty", {22, 1, 1, 1}, u"", u"", u"Gamma"},
    {"DisabledRow", {30, 30, 30, 30}, kUnknownVersion, u"", u""},
    {"EnabledBesideDisabled", {50, 1, 1, 1}, u"Active", u"ActiveFile", u"Alpha"},
    {"DisabledNeighbourNotCountedAtThreeBytes", {50, 1, 1, 9}, kUnknownVersion, u"", u"Alpha"},
    {"Byte255", {255, 255, 255, 255}, u"Max Fw", u"MaxFile", u"Max"},
    {"Apostrophe", {40, 1, 1, 1}, u"Mate Fw", u"MateFile", u"Crawler's Mate"},
    {"NonAsciiName", {41, 1, 1, 1}, u"\u00DCber Fw", u"UeberFile", u"Schnell \u00DCber 40A"},
};

class FirmwareLookupTest : public LookupCatalog, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareLookupTest, NamesTheFirmware) {
  const FirmwareMatch match = catalog.LookupFirmware(GetParam().software).value();
  EXPECT_EQ(match.firmwareName, GetParam().firmwareName);
  EXPECT_EQ(match.firmwareFile, GetParam().firmwareFile);
  EXPECT_EQ(match.firmwareModel, GetParam().firmwareModel);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, FirmwareLookupTest, ::testing::ValuesIn(kFirmwareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- FillModelList and FillFirmwareList --------------------------------------

// The enabled models of one DeviceType (the ESC's 1, the Program Box's 0),
// in row order; a type no row carries lists nothing.
TEST_F(LookupCatalog, ModelListsByDeviceTypeInRowOrder) {
  const struct {
    int deviceType;
    List models;
  } cases[] = {
      {1,
       {u"Alpha", u"Twin A", u"Twin B", u"", u"", u"Shown", u"Solo", u"Max", u"High", u"Crawler's Mate",
        u"Schnell \u00DCber 40A"}},
      {0, {u"Box"}},
      {2, {u"Kind Two"}},
      {3, {}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(catalog.FillModelList(c.deviceType), c.models) << "DeviceType " << c.deviceType;
  }
}

TEST_F(LookupCatalog, FirmwareListOfAModel) {
  const struct {
    std::u16string model;
    List files;
  } cases[] = {
      {u"Alpha", {u"FwOne", u"HiddenFile", u"ActiveFile", u"InactiveFile"}},  // disabled rows listed too
      {u"Crawler's Mate", {u"MateFile"}},
      {u"Schnell \u00DCber 40A", {u"UeberFile"}},
      {u"alpha", {}},                     // names compare case-sensitively
      {u"Alpha' OR '1'='1", {}},          // the name is a value, not statement text
      {u"Crawler''s Mate", {}},           // and is not unescaped either
      {u"Nobody", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(catalog.FillFirmwareList(c.model), c.files) << std::string(c.model.begin(), c.model.end());
  }
}

// Every row that names an image, of any model and flag; the model's row is
// its first enabled one.
TEST_F(LookupCatalog, RowsNamingAnImageAndTheModelsRow) {
  const auto rows = catalog.RowsNaming(u"SharedFile");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_FALSE((*rows)[0].enabled);
  const struct {
    std::u16string model;
    const char16_t* firmwareName;  // null: no row of the model
    VersionBytes software;
  } cases[] = {
      {u"Twin A", u"Shared", {60, 1, 1, 1}},  // the enabled row before the disabled one
      {u"Twin B", u"Shared", {60, 1, 1, 1}},
      {u"Alpha", nullptr, {}},
  };
  for (const auto& c : cases) {
    const veltaro::FirmwareRow* row = RowForModel(*rows, c.model);
    if (c.firmwareName == nullptr) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->firmwareName, c.firmwareName);
    EXPECT_EQ(row->software, c.software);
    EXPECT_EQ(row->deviceModel, c.model);
  }
  // Only a disabled row for the model: that one.
  const auto hidden = catalog.RowsNaming(u"HiddenFile");
  ASSERT_TRUE(hidden.has_value());
  ASSERT_NE(RowForModel(*hidden, u"Alpha"), nullptr);
  EXPECT_FALSE(RowForModel(*hidden, u"Alpha")->enabled);
  EXPECT_EQ(catalog.RowsNaming(u"sharedfile"), std::vector<veltaro::FirmwareRow>{});  // case-sensitive
}

// ---- PreselectIndex ----------------------------------------------------------

TEST(PreselectIndexTest, FirstWholeCaseSensitiveMatch) {
  const struct {
    List entries;
    std::u16string file;
    int index;
  } cases[] = {
      {{u"A_V1", u"A_V2", u"A_V3"}, u"A_V2", 1},
      {{u"A_V1", u"A_V2", u"A_V3"}, u"A_V1", 0},
      {{u"A_V1", u"A_V2"}, u"a_v2", -1},
      {{u"A_V1", u"Dup", u"Dup"}, u"Dup", 1},
      {{u"A_V10"}, u"A_V1", -1},
      {{u"A_V1"}, u"A_V10", -1},
      {{u"A_V1", u""}, u"", -1},
      {{}, u"A_V1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreselectIndex(c.entries, c.file), c.index) << std::string(c.file.begin(), c.file.end());
  }
}

// ---- Missing tables and columns ----------------------------------------------

struct DamagedSchemaCase {
  const char* name;
  std::string sql;
  const char16_t* deviceModel;
  const char16_t* firmwareName;
  List escModels;
  List alphaFirmware;
};

void PrintTo(const DamagedSchemaCase& c, std::ostream* os) { *os << c.name; }

const std::string kDeviceTable =
    "CREATE TABLE DeviceList(DeviceModel TEXT, DeviceType INTEGER, HWVER_BYTE0 INTEGER, HWVER_BYTE1 INTEGER,"
    " HWVER_BYTE2 INTEGER, HWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n" +
    DeviceRow("Alpha", 1, {1, 2, 3, 4}, 1);
const std::string kFirmwareTable =
    "CREATE TABLE FirmwareList(FirmwareName TEXT, FileName TEXT, DeviceModel TEXT, SWVER_BYTE0 INTEGER,"
    " SWVER_BYTE1 INTEGER, SWVER_BYTE2 INTEGER, SWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n" +
    FirmwareRow("Fw One", "FwOne", "Alpha", {1, 2, 3, 4}, 1);

const DamagedSchemaCase kDamagedSchemaCases[] = {
    {"NoFirmwareList", kDeviceTable, u"Alpha", kUnknownVersion, {u"Alpha"}, {}},
    {"NoDeviceList", kFirmwareTable, u"", u"Fw One", {}, {u"FwOne"}},
    {"DeviceListWithoutEnableFlag",
     "CREATE TABLE DeviceList(DeviceModel TEXT, DeviceType INTEGER, HWVER_BYTE0 INTEGER, HWVER_BYTE1 INTEGER,"
     " HWVER_BYTE2 INTEGER, HWVER_BYTE3 INTEGER);\n"
     "INSERT INTO DeviceList VALUES('Alpha',1,1,2,3,4);\n" +
         kFirmwareTable,
     u"", u"Fw One", {}, {u"FwOne"}},
    {"FirmwareListWithoutDeviceModel",
     kDeviceTable +
         "CREATE TABLE FirmwareList(FirmwareName TEXT, FileName TEXT, SWVER_BYTE0 INTEGER, SWVER_BYTE1 INTEGER,"
         " SWVER_BYTE2 INTEGER, SWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n"
         "INSERT INTO FirmwareList VALUES('Fw One','FwOne',1,2,3,4,1);\n",
     u"Alpha", kUnknownVersion, {u"Alpha"}, {}},
};

class DamagedSchemaTest : public ::testing::TestWithParam<DamagedSchemaCase> {};

TEST_P(DamagedSchemaTest, FailingStatementsLeaveClearedResults) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, GetParam().sql));
  ProductCatalog catalog;
  ASSERT_EQ(catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);

  EXPECT_EQ(catalog.LookupDeviceModel({1, 2, 3, 4}), GetParam().deviceModel);
  const FirmwareMatch match = catalog.LookupFirmware({1, 2, 3, 4}).value();
  EXPECT_EQ(match.firmwareName, GetParam().firmwareName);
  if (match.firmwareName == kUnknownVersion) {
    EXPECT_EQ(match.firmwareFile, u"");
    EXPECT_EQ(match.firmwareModel, u"");
  }
  EXPECT_EQ(catalog.FillModelList(1), GetParam().escModels);
  EXPECT_EQ(catalog.FillFirmwareList(u"Alpha"), GetParam().alphaFirmware);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DamagedSchemaTest, ::testing::ValuesIn(kDamagedSchemaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Version bytes of firmware rows ----------------------------------------------

// A version byte that is no integer 0..255 makes its row damaged: a query
// that meets it fails, as one over a damaged page does, instead of handing
// out the byte it would wrap to (300 as 2C, -1 as FF). Each value sits in
// its own model's row, in another of the four bytes each time.
TEST(FirmwareRowVersions, AByteOutOfRangeIsADamagedRow) {
  struct Row {
    const char* value;             // as the SQL text writes it
    std::optional<int> byte;       // what the row reads as; nothing: damaged
  };
  const Row rows[] = {
      {"0", 0},       {"255", 255},    {"'7'", 7},  // text of digits: the column's integer affinity makes it 7
      {"256", {}},    {"300", {}},     {"-1", {}},     {"-256", {}},
      {"4294967340", {}},  // 300 more than 2^32: no wrap through a 32-bit read either
      {"NULL", {}},   {"'x'", {}},     {"1.5", {}},    {"X'01'", {}},
  };
  std::string sql = kPlainSchema;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    std::string bytes[4] = {"1", "2", "3", "4"};
    bytes[i % 4] = rows[i].value;
    const std::string n = std::to_string(i);
    sql += "INSERT INTO FirmwareList VALUES('Fw " + n + "','File" + n + "','Model " + n + "'," + bytes[0] + "," +
           bytes[1] + "," + bytes[2] + "," + bytes[3] + ",1);\n";
  }
  ScratchDir dir;
  ASSERT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, sql));
  ProductCatalog catalog;
  ASSERT_EQ(catalog.OpenProductDatabase(dir.ExeDir(), kFixtureKey), CatalogOpenResult::kOk);

  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].value);
    const std::string n = std::to_string(i);
    const auto listed = catalog.FirmwareRows(u"Model " + std::u16string(n.begin(), n.end()));
    const auto named = catalog.RowsNaming(u"File" + std::u16string(n.begin(), n.end()));
    if (!rows[i].byte) {
      EXPECT_FALSE(listed.has_value());
      EXPECT_FALSE(named.has_value());
      continue;
    }
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    ASSERT_TRUE(named.has_value() && named->size() == 1u);
    VersionBytes expected = {1, 2, 3, 4};
    expected[i % 4] = static_cast<std::uint8_t>(*rows[i].byte);
    EXPECT_EQ(listed->front().software, expected);
    EXPECT_EQ(named->front().software, expected);
  }
}

// ---- The key -------------------------------------------------------------------

TEST(CatalogKeyTest, EnvironmentOverridesTheBuildSettingWhenNotEmpty) {
  const struct {
    std::optional<std::string> environment;
    std::string key;
  } cases[] = {
      {std::nullopt, std::string(DefaultCatalogKey())},
      {"", std::string(DefaultCatalogKey())},
      {"run-time key", "run-time key"},
  };
  for (const auto& c : cases) {
    EnvGuard guard(kCatalogKeyVariable, c.environment);
    EXPECT_EQ(CatalogKey(), c.key) << "environment " << c.environment.value_or("(unset)");
  }
}

TEST(CatalogKeyTest, OverrideReachesTheOpen) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWithShell(dir.DatabasePath(), kFixtureKey, kSmallCatalog));
  const std::u16string shipped = BinDir().u16string() + u"/";

  {
    EnvGuard guard(kCatalogKeyVariable, std::nullopt);
    EXPECT_EQ(ProductCatalog().OpenProductDatabase(shipped, CatalogKey()), CatalogOpenResult::kOk);
    EXPECT_EQ(ProductCatalog().OpenProductDatabase(dir.ExeDir(), CatalogKey()), CatalogOpenResult::kOpenFailed);
  }
  {
    EnvGuard guard(kCatalogKeyVariable, std::string(kFixtureKey));
    EXPECT_EQ(ProductCatalog().OpenProductDatabase(shipped, CatalogKey()), CatalogOpenResult::kOpenFailed);
    EXPECT_EQ(ProductCatalog().OpenProductDatabase(dir.ExeDir(), CatalogKey()), CatalogOpenResult::kOk);
  }
}

}  // namespace
}  // namespace veltaro
