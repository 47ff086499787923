// Build-time tool: turns the readable catalogue sources into the encrypted
// product database.
//
//   make_catalog <schema.sql> <device_list.csv> <firmware_list.csv> <ProductData.db>
//
// The schema script creates the tables and indexes; each CSV fills the table
// of the same role, its header naming the columns. Columns declared INTEGER
// take decimal or 0x-hex numbers; an empty field is NULL. Every value is
// bound as a parameter. The key is the build setting compiled in from the
// build tree, so it never appears on a command line. The database is written
// beside the target and renamed into place only when complete.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "catalogue/catalog_key_default.h"
#include "catalogue/sqlcipher_api.h"
#include "tools/make_catalog_csv.h"

namespace {

// SQLite hands out raw pointers, so these deleters let unique_ptr release them on every return
// path. sqlite3_close_v2 also tolerates statements that are still open and finishes closing once
// the last one is finalized.
struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The result is fixed at false so that callers can report and leave in one step with "return
// Fail(...)".
bool Fail(const std::string& message) {
  std::fprintf(stderr, "make_catalog: %s\n", message.c_str());
  return false;
}

// Runs every statement in sql, which is how a whole schema script fits in one call. SQLite
// allocates the message, so it is copied into text before being freed.
bool Exec(sqlite3* db, const std::string& sql, const std::string& what) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  const std::string text = what + ": " + (message != nullptr ? message : "unknown error");
  sqlite3_free(message);
  return Fail(text);
}

// Column names are spliced into the INSERT text because SQL cannot bind identifiers, so only
// letters, digits and underscores pass: "fw_2" is accepted, "2fw" and "a b" are not.
bool IsIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Declared type of every column of a table, by column name.
std::map<std::string, std::string> ColumnTypes(sqlite3* db, const std::string& table) {
  // An unknown table yields no rows and a failed prepare returns early; both give an empty map,
  // which makes InsertRows reject the first header name.
  std::map<std::string, std::string> types;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    return types;
  }
  Statement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 2));
    if (name != nullptr) types[name] = type != nullptr ? type : "";
  }
  return types;
}

bool InsertRows(sqlite3* db, const std::string& table, const std::string& csvPath) {
  std::string text;
  if (!veltaro::ReadTextFile(csvPath, text)) return Fail("cannot read " + csvPath);
  veltaro::CsvTable csv;
  std::string error;
  if (!veltaro::ParseCsv(text, csv, error)) return Fail(csvPath + ": " + error);

  const auto types = ColumnTypes(db, table);
  std::string columns;
  std::string placeholders;
  for (const std::string& name : csv.header) {
    if (!IsIdentifier(name) || types.count(name) == 0) {
      return Fail(csvPath + ": table " + table + " has no column '" + name + "'");
    }
    // A header of id,name builds "id,name" and "?,?", keeping placeholder order equal to CSV
    // column order.
    columns += (columns.empty() ? "" : ",") + name;
    placeholders += placeholders.empty() ? "?" : ",?";
  }
  const std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES (" + placeholders + ")";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    return Fail(table + ": " + sqlite3_errmsg(db));
  }
  Statement insert(raw);

  for (std::size_t r = 0; r < csv.rows.size(); ++r) {
    const std::string where = csvPath + ":" + std::to_string(csv.lineNumbers[r]);
    // A stepped statement must be reset before it accepts new bindings; clearing them keeps values
    // of the previous row from carrying over.
    sqlite3_reset(raw);
    sqlite3_clear_bindings(raw);
    for (std::size_t c = 0; c < csv.header.size(); ++c) {
      const std::string& field = csv.rows[r][c];
      // SQLite numbers parameters from 1, while CSV columns count from 0.
      const int index = static_cast<int>(c) + 1;
      // The match is a case-sensitive substring, so INTEGER and BIGINT both count. at() cannot
      // throw here because the header loop has already checked each name.
      const bool integerColumn = types.at(csv.header[c]).find("INT") != std::string::npos;
      // Tested before the type, so an empty field in a text column is also stored as NULL, not as
      // an empty string.
      if (field.empty()) {
        sqlite3_bind_null(raw, index);
      } else if (integerColumn) {
        long long value = 0;
        if (!veltaro::ParseCsvInteger(field, value)) {
          return Fail(where + ": " + csv.header[c] + " is not a number: '" + field + "'");
        }
        sqlite3_bind_int64(raw, index, value);
      } else {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the field.
        sqlite3_bind_text(raw, index, field.data(), static_cast<int>(field.size()), SQLITE_TRANSIENT);
      }
    }
    // An INSERT returns no rows, so success is SQLITE_DONE; a constraint violation ends up here
    // and is reported with its CSV line.
    if (sqlite3_step(raw) != SQLITE_DONE) return Fail(where + ": " + sqlite3_errmsg(db));
  }
  return true;
}

bool MakeCatalog(const std::string& schemaPath, const std::string& devicesPath, const std::string& firmwarePath,
                 const std::filesystem::path& outputPath) {
  std::string schema;
  if (!veltaro::ReadTextFile(schemaPath, schema)) return Fail("cannot read " + schemaPath);

  std::filesystem::path partial = outputPath;
  // Appends to the file name, giving ProductData.db.partial in the same directory, so the later
  // rename stays within one filesystem.
  partial += ".partial";
  std::error_code ignored;
  if (outputPath.has_parent_path()) std::filesystem::create_directories(outputPath.parent_path(), ignored);
  // A leftover from an interrupted run would otherwise be opened as an existing database.
  std::filesystem::remove(partial, ignored);

  // Declared outside the block because the closing brace destroys the connection, and the file
  // must be closed before it is removed or renamed.
  bool ok = false;
  {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(partial.c_str(), &raw);
    // Takes ownership before rc is checked, since a failed open can still return a handle that
    // needs closing.
    Connection db(raw);
    if (rc != SQLITE_OK) return Fail("cannot create " + partial.string());
    const std::string_view key = veltaro::DefaultCatalogKey();
    // The key has to be set before the first statement touches the database.
    sqlite3_key(raw, key.data(), static_cast<int>(key.size()));
    // The && chain stops at the first failure. The schema runs before BEGIN; both CSV loads share
    // one transaction, so a failed row skips COMMIT and closing the connection rolls the inserts
    // back.
    ok = Exec(raw, schema, schemaPath) && Exec(raw, "BEGIN", "begin") &&
         InsertRows(raw, "DeviceList", devicesPath) && InsertRows(raw, "FirmwareList", firmwarePath) &&
         Exec(raw, "COMMIT", "commit");
  }
  if (!ok) {
    // Only the partial file is dropped; a catalogue from an earlier build stays as it was.
    std::filesystem::remove(partial, ignored);
    return false;
  }
  std::error_code renameError;
  std::filesystem::rename(partial, outputPath, renameError);
  if (renameError) return Fail("cannot write " + outputPath.string() + ": " + renameError.message());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a failed build and 0 success, so a build script can tell
  // them apart.
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_catalog <schema.sql> <device_list.csv> <firmware_list.csv> <ProductData.db>\n");
    return 2;
  }
  return MakeCatalog(argv[1], argv[2], argv[3], argv[4]) ? 0 : 1;
}
