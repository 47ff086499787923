#include "catalogue/product_catalog.h"

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <system_error>
#include <utility>

#include "catalogue/catalog_key_default.h"
#include "catalogue/database_file.h"
#include "catalogue/sqlcipher_api.h"

namespace veltaro {
namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A prepared statement, or none: `failed` tells a statement that does not
// apply to this catalogue (SQLITE_ERROR: a missing table or column; it finds
// nothing) from one the file could not answer (a damaged page, a read
// error, no memory), which the caller reports.
struct Prepared {
  Statement statement;
  bool failed = false;
};

Prepared Prepare(sqlite3* db, const std::u16string& text) {
  if (db == nullptr) return {};
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare16(db, text.c_str(), static_cast<int>(text.size() * sizeof(char16_t)), &raw,
                                   nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return {nullptr, rc != SQLITE_ERROR};
  return {std::move(statement), false};
}

// One step: a row, the end of the rows, or a failure. A failure is never
// the end of the rows; the rows read so far are not the whole answer.
enum class Step { kRow, kDone, kFailed };

Step StepOnce(sqlite3_stmt* statement) {
  switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
      return Step::kRow;
    case SQLITE_DONE:
      return Step::kDone;
    default:
      return Step::kFailed;
  }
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

constexpr std::string_view kModelsQuery = "SELECT DeviceModel FROM DeviceList WHERE DeviceType=? AND EnableFlag=1";
constexpr std::string_view kFirmwareFilesQuery = "SELECT FileName FROM FirmwareList WHERE DeviceModel=?";
constexpr std::string_view kSchemaQuery = "SELECT count(*) FROM sqlite_master";
// Reads every page of every table and index, each through the cipher's page
// check, and checks the b-trees' structure; answers one row "ok" when sound.
constexpr std::string_view kIntegrityQuery = "PRAGMA quick_check(1)";

// Column 0 of the first row as an integer; 0 when no row comes. -1 when the
// query does not prepare, which never equals the one count that matters.
// Nothing when the file could not answer.
std::optional<int> CountRows(sqlite3* db, const std::u16string& query) {
  Prepared prepared = Prepare(db, query);
  if (prepared.failed) return std::nullopt;
  if (!prepared.statement) return -1;
  switch (StepOnce(prepared.statement.get())) {
    case Step::kRow:
      return sqlite3_column_int(prepared.statement.get(), 0);
    case Step::kDone:
      return 0;
    case Step::kFailed:
      break;
  }
  return std::nullopt;
}

// Runs the levels in order. At a level whose counting query finds exactly
// one row, the first row of the reading query goes to `take(row, level)`;
// the cascade stops once `found()` holds. False when a statement failed.
template <typename Take, typename Found>
bool RunCascade(sqlite3* db, const CascadeLevel (&levels)[3], const VersionBytes& version, Take take,
                Found found) {
  for (int level = 0; level < 3; ++level) {
    const std::optional<int> count = CountRows(db, FormatVersionQuery(levels[level].countQuery, version));
    if (!count) return false;
    if (*count != 1) continue;
    Prepared prepared = Prepare(db, FormatVersionQuery(levels[level].readQuery, version));
    if (prepared.failed) return false;
    if (!prepared.statement) continue;
    const Step step = StepOnce(prepared.statement.get());
    if (step == Step::kFailed) return false;
    if (step == Step::kRow) take(prepared.statement.get(), level);
    if (found()) return true;
  }
  return true;
}

// Column 0 of every row; nothing when the file could not answer.
QueryResult<std::vector<std::u16string>> ReadFirstColumn(sqlite3_stmt* statement) {
  std::vector<std::u16string> entries;
  for (;;) {
    switch (StepOnce(statement)) {
      case Step::kRow:
        entries.push_back(ColumnText(statement, 0));
        break;
      case Step::kDone:
        return entries;
      case Step::kFailed:
        return std::nullopt;
    }
  }
}

// Whether every page reads and the structure holds.
bool PassesIntegrityCheck(sqlite3* db) {
  Prepared prepared = Prepare(db, Ascii(kIntegrityQuery));
  if (!prepared.statement) return false;
  if (StepOnce(prepared.statement.get()) != Step::kRow) return false;
  return ColumnText(prepared.statement.get(), 0) == u"ok";
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

void ProductCatalog::ConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

ProductCatalog::ProductCatalog() = default;
ProductCatalog::~ProductCatalog() = default;
ProductCatalog::ProductCatalog(ProductCatalog&&) noexcept = default;
ProductCatalog& ProductCatalog::operator=(ProductCatalog&&) noexcept = default;

CatalogOpenResult ProductCatalog::OpenProductDatabase(const std::filesystem::path& exeDir,
                                                      std::string_view key) {
  db.reset();
  const std::filesystem::path path = exeDir / kDatabaseFileName;

  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  // When existence cannot be told (no access to the folder), the open below
  // decides.
  if (!exists && !error) return CatalogOpenResult::kMissing;
  // SQLite would open a FIFO and wait for a writer for ever, and has no use
  // for a folder or a device: only a regular file is a catalogue.
  if (exists && !IsRegularDatabaseFile(path)) return CatalogOpenResult::kOpenFailed;

  // Read-only and immutable: SQLite neither writes the file nor looks at a
  // journal or lock beside it, so a stray "-journal" is never rolled back
  // into the catalogue nor deleted, and cannot keep a sound file from
  // being read. The path goes in as a URI, which carries any bytes.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(ReadOnlyDatabaseUri(path).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                 nullptr);
  std::unique_ptr<sqlite3, ConnectionCloser> connection(raw);  // the handle needs closing even on failure
  if (rc != SQLITE_OK) return CatalogOpenResult::kOpenFailed;

  sqlite3_key(raw, key.data(), static_cast<int>(key.size()));

  // The key call cannot tell a wrong key; the first read can. A file that is
  // no database, or one with an empty schema, is refused here too.
  const std::optional<int> tables = CountRows(raw, Ascii(kSchemaQuery));
  if (!tables || *tables <= 0) return CatalogOpenResult::kOpenFailed;
  // One damaged page would otherwise read as missing rows, much later.
  if (!PassesIntegrityCheck(raw)) return CatalogOpenResult::kOpenFailed;

  db = std::move(connection);
  return CatalogOpenResult::kOk;
}

bool ProductCatalog::IsOpen() const { return db != nullptr; }

QueryResult<std::u16string> ProductCatalog::LookupDeviceModel(const VersionBytes& hardware) const {
  std::u16string deviceModel;
  const bool answered = RunCascade(
      db.get(), kDeviceLevels, hardware,
      [&](sqlite3_stmt* row, int) { deviceModel = ColumnText(row, 0); },
      [&] { return !deviceModel.empty(); });
  if (!answered) return std::nullopt;
  return deviceModel;
}

QueryResult<FirmwareMatch> ProductCatalog::LookupFirmware(const VersionBytes& software) const {
  FirmwareMatch match;
  const bool answered = RunCascade(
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
  if (!answered) return std::nullopt;
  return match;
}

QueryResult<std::vector<std::u16string>> ProductCatalog::FillModelList(int deviceType) const {
  Prepared prepared = Prepare(db.get(), Ascii(kModelsQuery));
  if (prepared.failed) return std::nullopt;
  if (!prepared.statement) return std::vector<std::u16string>{};
  if (sqlite3_bind_int(prepared.statement.get(), 1, deviceType) != SQLITE_OK) return std::nullopt;
  return ReadFirstColumn(prepared.statement.get());
}

QueryResult<std::vector<std::u16string>> ProductCatalog::FillFirmwareList(const std::u16string& model) const {
  Prepared prepared = Prepare(db.get(), Ascii(kFirmwareFilesQuery));
  if (prepared.failed) return std::nullopt;
  if (!prepared.statement) return std::vector<std::u16string>{};
  // The name is bound, never written into the statement, so any text
  // (apostrophes included) selects exactly its own rows.
  if (sqlite3_bind_text16(prepared.statement.get(), 1, model.data(),
                          static_cast<int>(model.size() * sizeof(char16_t)), SQLITE_TRANSIENT) != SQLITE_OK) {
    return std::nullopt;
  }
  return ReadFirstColumn(prepared.statement.get());
}

namespace {

constexpr std::string_view kFirmwareRowsQuery =
    "SELECT FileName,FirmwareName,DeviceModel,SWVER_BYTE0,SWVER_BYTE1,SWVER_BYTE2,SWVER_BYTE3,"
    "EnableFlag FROM FirmwareList WHERE DeviceModel=?";
constexpr std::string_view kRowsNamingQuery =
    "SELECT FileName,FirmwareName,DeviceModel,SWVER_BYTE0,SWVER_BYTE1,SWVER_BYTE2,SWVER_BYTE3,"
    "EnableFlag FROM FirmwareList WHERE FileName=?";

// A version byte column: an integer 0..255. Anything else (300 or -1, which
// would wrap to another byte, NULL, text, a fraction) marks the row as
// damaged; nothing then.
std::optional<std::uint8_t> ColumnVersionByte(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
  const sqlite3_int64 value = sqlite3_column_int64(statement, column);
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Rows of a firmware query whose one parameter is bound to `text`; nothing
// when the file could not answer them all or a row is damaged.
QueryResult<std::vector<FirmwareRow>> ReadFirmwareRows(sqlite3* db, std::string_view query,
                                                       const std::u16string& text) {
  Prepared prepared = Prepare(db, Ascii(query));
  if (prepared.failed) return std::nullopt;
  if (!prepared.statement) return std::vector<FirmwareRow>{};
  sqlite3_stmt* statement = prepared.statement.get();
  if (sqlite3_bind_text16(statement, 1, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
    return std::nullopt;
  }
  std::vector<FirmwareRow> rows;
  for (;;) {
    switch (StepOnce(statement)) {
      case Step::kRow: {
        FirmwareRow row;
        row.fileName = ColumnText(statement, 0);
        row.firmwareName = ColumnText(statement, 1);
        row.deviceModel = ColumnText(statement, 2);
        for (int i = 0; i < 4; ++i) {
          const std::optional<std::uint8_t> byte = ColumnVersionByte(statement, 3 + i);
          if (!byte) return std::nullopt;  // a damaged row: the answer is not whole
          row.software[static_cast<std::size_t>(i)] = *byte;
        }
        row.enabled = sqlite3_column_int64(statement, 7) == 1;
        rows.push_back(std::move(row));
        break;
      }
      case Step::kDone:
        return rows;
      case Step::kFailed:
        return std::nullopt;
    }
  }
}

}  // namespace

QueryResult<std::vector<FirmwareRow>> ProductCatalog::FirmwareRows(const std::u16string& model) const {
  return ReadFirmwareRows(db.get(), kFirmwareRowsQuery, model);
}

QueryResult<std::vector<FirmwareRow>> ProductCatalog::RowsNaming(const std::u16string& fileName) const {
  return ReadFirmwareRows(db.get(), kRowsNamingQuery, fileName);
}

const FirmwareRow* RowForModel(const std::vector<FirmwareRow>& rows, const std::u16string& model) {
  const FirmwareRow* found = nullptr;
  for (const FirmwareRow& row : rows) {
    if (row.deviceModel != model) continue;
    if (row.enabled) return &row;
    if (found == nullptr) found = &row;
  }
  return found;
}

CatalogRowCounts ProductCatalog::RowCounts() const {
  return {CountRows(db.get(), u"SELECT COUNT(*) FROM DeviceList").value_or(-1),
          CountRows(db.get(), u"SELECT COUNT(*) FROM FirmwareList").value_or(-1)};
}

int PreselectIndex(const std::vector<std::u16string>& entries, const std::u16string& firmwareFile) {
  if (firmwareFile.empty()) return -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == firmwareFile) return static_cast<int>(i);
  }
  return -1;
}

std::string ReadOnlyDatabaseUri(const std::filesystem::path& path) {
  const std::string bytes = DatabaseUriPath(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  // An empty authority before the absolute path: "file:///tmp/...",
  // "file:///C:/...", "file:////server/share/...".
  std::string uri = "file://";
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c) || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  uri += "?immutable=1";
  return uri;
}

std::string CatalogKey() {
  const char* fromEnvironment = std::getenv(kCatalogKeyVariable);
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return std::string(DefaultCatalogKey());
}

}  // namespace veltaro
