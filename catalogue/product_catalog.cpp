#include "catalogue/product_catalog.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "catalogue/catalog_key_default.h"
#include "catalogue/sqlcipher_api.h"

namespace veltaro {
namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Prepares the whole UTF-16 text; null when there is no connection or the
// statement does not prepare (missing table or column, unreadable file).
Statement Prepare(sqlite3* db, const std::u16string& text) {
  if (db == nullptr) return nullptr;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare16(db, text.c_str(), static_cast<int>(text.size() * sizeof(char16_t)), &raw,
                                   nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return nullptr;
  return statement;
}

// A text column as UTF-16; NULL reads as the empty text.
std::u16string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
  if (text == nullptr) return {};
  const int bytes = sqlite3_column_bytes16(statement, column);
  return std::u16string(text, static_cast<std::size_t>(bytes) / sizeof(char16_t));
}

// Fills a query template: every "%d" takes the next version byte, written as
// an unsigned decimal 0..255. The templates are plain ASCII.
std::u16string FormatVersionQuery(std::string_view pattern, const VersionBytes& version) {
  std::u16string text;
  text.reserve(pattern.size() + 8);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' && next < version.size()) {
      for (char digit : std::to_string(static_cast<unsigned>(version[next++]))) text.push_back(digit);
      ++i;
    } else {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(pattern[i])));
    }
  }
  return text;
}

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// One level of the version cascade: a counting query and a reading query.
struct CascadeLevel {
  std::string_view countQuery;
  std::string_view readQuery;
};

constexpr CascadeLevel kDeviceLevels[] = {
    {"SELECT COUNT(*) FROM DeviceList WHERE HWVER_BYTE0=%d AND HWVER_BYTE1=%d AND HWVER_BYTE2=%d AND "
     "HWVER_BYTE3=%d AND EnableFlag=1",
     "SELECT DeviceModel FROM DeviceList WHERE HWVER_BYTE0=%d AND HWVER_BYTE1=%d AND HWVER_BYTE2=%d AND "
     "HWVER_BYTE3=%d AND EnableFlag=1"},
    {"SELECT COUNT(*) FROM DeviceList WHERE HWVER_BYTE0=%d AND HWVER_BYTE1=%d AND HWVER_BYTE2=%d AND EnableFlag=1",
     "SELECT DeviceModel FROM DeviceList WHERE HWVER_BYTE0=%d AND HWVER_BYTE1=%d AND HWVER_BYTE2=%d AND "
     "EnableFlag=1"},
    {"SELECT COUNT(*) FROM DeviceList WHERE HWVER_BYTE0=%d AND HWVER_BYTE1=%d AND EnableFlag=1",
     "SELECT DeviceModel FROM DeviceList WHERE HWVER_BYTE0=%d AND HWVER_BYTE1=%d AND EnableFlag=1"},
};

constexpr CascadeLevel kFirmwareLevels[] = {
    {"SELECT COUNT(*) FROM FirmwareList WHERE SWVER_BYTE0=%d AND SWVER_BYTE1=%d AND SWVER_BYTE2=%d AND "
     "SWVER_BYTE3=%d AND EnableFlag=1",
     "SELECT FirmwareName,FileName,DeviceModel FROM FirmwareList WHERE SWVER_BYTE0=%d AND SWVER_BYTE1=%d AND "
     "SWVER_BYTE2=%d AND SWVER_BYTE3=%d AND EnableFlag=1"},
    {"SELECT COUNT(*) FROM FirmwareList WHERE SWVER_BYTE0=%d AND SWVER_BYTE1=%d AND SWVER_BYTE2=%d AND "
     "EnableFlag=1",
     "SELECT DeviceModel FROM FirmwareList WHERE SWVER_BYTE0=%d AND SWVER_BYTE1=%d AND SWVER_BYTE2=%d AND "
     "EnableFlag=1"},
    {"SELECT COUNT(*) FROM FirmwareList WHERE SWVER_BYTE0=%d AND SWVER_BYTE1=%d AND EnableFlag=1",
     "SELECT DeviceModel FROM FirmwareList WHERE SWVER_BYTE0=%d AND SWVER_BYTE1=%d AND EnableFlag=1"},
};

constexpr std::string_view kEscModelsQuery = "SELECT DeviceModel FROM DeviceList WHERE DeviceType=1 AND EnableFlag=1";
constexpr std::string_view kBoxModelsQuery = "SELECT DeviceModel FROM DeviceList WHERE DeviceType=0 AND EnableFlag=1";
constexpr std::string_view kFirmwareFilesQuery = "SELECT FileName FROM FirmwareList WHERE DeviceModel=?";
constexpr std::string_view kSchemaQuery = "SELECT count(*) FROM sqlite_master";

constexpr int kEscKind = 1;
constexpr int kBoxKind = 2;

// Column 0 of the first row as an integer; 0 when no row comes. -1 when the
// query does not prepare, which never equals the one count that matters.
int CountRows(sqlite3* db, const std::u16string& query) {
  Statement statement = Prepare(db, query);
  if (!statement) return -1;
  return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int(statement.get(), 0) : 0;
}

// Runs the levels in order. At a level whose counting query finds exactly
// one row, the first row of the reading query goes to `take(row, level)`;
// the cascade stops once `found()` holds.
template <typename Take, typename Found>
void RunCascade(sqlite3* db, const CascadeLevel (&levels)[3], const VersionBytes& version, Take take,
                Found found) {
  for (int level = 0; level < 3; ++level) {
    if (CountRows(db, FormatVersionQuery(levels[level].countQuery, version)) != 1) continue;
    Statement statement = Prepare(db, FormatVersionQuery(levels[level].readQuery, version));
    if (!statement) continue;
    if (sqlite3_step(statement.get()) == SQLITE_ROW) take(statement.get(), level);
    if (found()) return;
  }
}

std::vector<std::u16string> ReadFirstColumn(sqlite3_stmt* statement) {
  std::vector<std::u16string> entries;
  while (sqlite3_step(statement) == SQLITE_ROW) entries.push_back(ColumnText(statement, 0));
  return entries;
}

}  // namespace

void ProductCatalog::ConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

ProductCatalog::ProductCatalog() = default;
ProductCatalog::~ProductCatalog() = default;
ProductCatalog::ProductCatalog(ProductCatalog&&) noexcept = default;
ProductCatalog& ProductCatalog::operator=(ProductCatalog&&) noexcept = default;

CatalogOpenResult ProductCatalog::OpenProductDatabase(const std::u16string& exeDir, std::string_view key) {
  db.reset();
  const std::u16string path = exeDir + kDatabaseFileName;

  std::error_code error;
  const bool exists = std::filesystem::exists(std::filesystem::path(path), error);
  // When existence cannot be told (no access to the folder), the open below
  // decides.
  if (!exists && !error) return CatalogOpenResult::kMissing;

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open16(path.c_str(), &raw);
  std::unique_ptr<sqlite3, ConnectionCloser> connection(raw);  // the handle needs closing even on failure
  if (rc != SQLITE_OK) return CatalogOpenResult::kOpenFailed;

  sqlite3_key(raw, key.data(), static_cast<int>(key.size()));

  // The key call cannot tell a wrong key; the first read can. A file that is
  // no database, or one with an empty schema, is refused here too.
  if (CountRows(raw, Ascii(kSchemaQuery)) <= 0) return CatalogOpenResult::kOpenFailed;

  db = std::move(connection);
  return CatalogOpenResult::kOk;
}

bool ProductCatalog::IsOpen() const { return db != nullptr; }

std::u16string ProductCatalog::LookupDeviceModel(const VersionBytes& hardware) const {
  std::u16string deviceModel;
  RunCascade(
      db.get(), kDeviceLevels, hardware,
      [&](sqlite3_stmt* row, int) { deviceModel = ColumnText(row, 0); },
      [&] { return !deviceModel.empty(); });
  return deviceModel;
}

FirmwareMatch ProductCatalog::LookupFirmware(const VersionBytes& software) const {
  FirmwareMatch match;
  RunCascade(
      db.get(), kFirmwareLevels, software,
      [&](sqlite3_stmt* row, int level) {
        if (level == 0) {
          match.firmwareName = ColumnText(row, 0);
          match.firmwareFile = ColumnText(row, 1);
          match.firmwareModel = ColumnText(row, 2);
        } else {
          // Shorter matches name the model only; name and file stay as they are.
          match.firmwareModel = ColumnText(row, 0);
        }
      },
      [&] { return !match.firmwareModel.empty(); });
  return match;
}

std::vector<std::u16string> ProductCatalog::FillModelList(int deviceKind) const {
  std::string_view query;
  if (deviceKind == kEscKind) {
    query = kEscModelsQuery;
  } else if (deviceKind == kBoxKind) {
    query = kBoxModelsQuery;  // the database stores Program Box models as type 0
  } else {
    return {};
  }
  Statement statement = Prepare(db.get(), Ascii(query));
  if (!statement) return {};
  return ReadFirstColumn(statement.get());
}

std::vector<std::u16string> ProductCatalog::FillFirmwareList(const std::u16string& model) const {
  Statement statement = Prepare(db.get(), Ascii(kFirmwareFilesQuery));
  if (!statement) return {};
  // The name is bound, never written into the statement, so any text
  // (apostrophes included) selects exactly its own rows.
  if (sqlite3_bind_text16(statement.get(), 1, model.data(), static_cast<int>(model.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
    return {};
  }
  return ReadFirstColumn(statement.get());
}

namespace {

constexpr std::string_view kFirmwareRowsQuery =
    "SELECT FileName,FirmwareName,DeviceModel,SWVER_BYTE0,SWVER_BYTE1,SWVER_BYTE2,SWVER_BYTE3 "
    "FROM FirmwareList WHERE DeviceModel=?";
constexpr std::string_view kFirmwareRowOfQuery =
    "SELECT FileName,FirmwareName,DeviceModel,SWVER_BYTE0,SWVER_BYTE1,SWVER_BYTE2,SWVER_BYTE3 "
    "FROM FirmwareList WHERE FileName=?";

// Rows of a firmware query whose one parameter is bound to `text`.
std::vector<FirmwareRow> ReadFirmwareRows(sqlite3* db, std::string_view query,
                                          const std::u16string& text) {
  Statement statement = Prepare(db, Ascii(query));
  if (!statement) return {};
  if (sqlite3_bind_text16(statement.get(), 1, text.data(),
                          static_cast<int>(text.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
    return {};
  }
  std::vector<FirmwareRow> rows;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    FirmwareRow row;
    row.fileName = ColumnText(statement.get(), 0);
    row.firmwareName = ColumnText(statement.get(), 1);
    row.deviceModel = ColumnText(statement.get(), 2);
    for (int i = 0; i < 4; ++i) {
      row.software[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(sqlite3_column_int(statement.get(), 3 + i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<FirmwareRow> ProductCatalog::FirmwareRows(const std::u16string& model) const {
  return ReadFirmwareRows(db.get(), kFirmwareRowsQuery, model);
}

std::optional<FirmwareRow> ProductCatalog::FirmwareRowOf(const std::u16string& fileName) const {
  std::vector<FirmwareRow> rows = ReadFirmwareRows(db.get(), kFirmwareRowOfQuery, fileName);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

CatalogRowCounts ProductCatalog::RowCounts() const {
  return {CountRows(db.get(), u"SELECT COUNT(*) FROM DeviceList"),
          CountRows(db.get(), u"SELECT COUNT(*) FROM FirmwareList")};
}

int PreselectIndex(const std::vector<std::u16string>& entries, const std::u16string& firmwareFile) {
  if (firmwareFile.empty()) return -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == firmwareFile) return static_cast<int>(i);
  }
  return -1;
}

std::string CatalogKey() {
  const char* fromEnvironment = std::getenv(kCatalogKeyVariable);
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return std::string(DefaultCatalogKey());
}

}  // namespace veltaro
