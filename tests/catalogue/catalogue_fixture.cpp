#include "tests/catalogue/catalogue_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/support/environment.h"

namespace veltaro::testing {

ScratchDir::ScratchDir() {
  // A new folder with a random name: create_directory is true only for the
  // caller that made it, so parallel test programs never share one.
  std::random_device random;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
    const std::filesystem::path candidate = temp / ("catalogue_test." + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) path = candidate;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

::testing::AssertionResult WriteWithShell(const std::filesystem::path& database, const std::string& key,
                                          const std::string& sql) {
  std::string script;
  if (!key.empty()) script += "PRAGMA key='" + key + "';\n";
  script += sql;
  const std::filesystem::path scriptPath = database.parent_path() / (database.filename().string() + ".sql");
  {
    std::ofstream out(scriptPath, std::ios::binary);
    out << script;
    if (!out.flush()) return ::testing::AssertionFailure() << "cannot write " << scriptPath;
  }
  // The shell reads the script from its standard input; -batch keeps it
  // from taking that for a console (which on Windows would recode the text
  // and ignore -bail). The folder and the names are ours (no spaces, no
  // quotes), and the double quotes mean the same to the POSIX shell and to
  // cmd.exe, which std::system runs.
  const std::string command = std::string(VELTARO_SQLCIPHER_CLI) + " -batch -bail \"" + database.string() + "\" < \"" +
                              scriptPath.string() + "\"";
  // Under Wine a process start fails now and then on a loaded machine
  // (std::system returns at once, nothing written): a run that was to make
  // a new file is repeated on a fresh one, and all its statuses are told if
  // none ends well. A run that adds to a file is not repeated.
  const bool fresh = !std::filesystem::exists(database);
  std::error_code ignored;
  std::string statuses;
  int status = 0;
  for (int attempt = 0; attempt < (fresh ? 3 : 1); ++attempt) {
    if (attempt > 0) std::filesystem::remove(database, ignored);
    status = std::system(command.c_str());
    if (status == 0) break;
    statuses += (statuses.empty() ? "" : ", ") + std::to_string(status);
  }
  std::filesystem::remove(scriptPath, ignored);
  if (status != 0) {
    return ::testing::AssertionFailure() << "sqlcipher shell failed (statuses " << statuses << "): " << command
                                         << "\non:\n"
                                         << script;
  }
  return ::testing::AssertionSuccess();
}

std::string SqlText(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string quoted = "'";
  for (char c : *text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

namespace {
std::string Values(Bytes4 bytes, int enable) {
  std::string text;
  for (int b : bytes) text += std::to_string(b) + ",";
  return text + std::to_string(enable);
}
}  // namespace

std::string DeviceRow(const std::optional<std::string>& model, int type, Bytes4 hw, int enable) {
  return "INSERT INTO DeviceList VALUES(" + SqlText(model) + "," + std::to_string(type) + "," + Values(hw, enable) +
         ");\n";
}

std::string FirmwareRow(const std::optional<std::string>& name, const std::optional<std::string>& file,
                        const std::optional<std::string>& model, Bytes4 sw, int enable) {
  return "INSERT INTO FirmwareList VALUES(" + SqlText(name) + "," + SqlText(file) + "," + SqlText(model) + "," +
         Values(sw, enable) + ");\n";
}

std::string CatalogWithAFailingRow() {
  constexpr char kFails[] = "abs(-9223372036854775808)";  // integer overflow: an error when stepped
  const std::string broken = "Name='Broken'";
  return std::string(
             "CREATE TABLE Devices(Name TEXT, Type INTEGER, B0 INTEGER, B1 INTEGER, B2 INTEGER, B3 INTEGER, En "
             "INTEGER);\n"
             "CREATE TABLE Firmware(Name TEXT, File TEXT, Model TEXT, B0 INTEGER, B1 INTEGER, B2 INTEGER, B3 "
             "INTEGER, En INTEGER);\n") +
         "CREATE VIEW DeviceList AS SELECT CASE WHEN " + broken + " THEN " + kFails +
         " ELSE Name END AS DeviceModel, Type AS DeviceType, CASE WHEN " + broken + " THEN " + kFails +
         " ELSE B0 END AS HWVER_BYTE0, B1 AS HWVER_BYTE1, B2 AS HWVER_BYTE2, B3 AS HWVER_BYTE3, En AS EnableFlag"
         " FROM Devices;\n"
         "CREATE VIEW FirmwareList AS SELECT Name AS FirmwareName, File AS FileName, CASE WHEN Model='Broken' THEN " +
         kFails + " ELSE Model END AS DeviceModel, CASE WHEN Model='Broken' THEN " + kFails +
         " ELSE B0 END AS SWVER_BYTE0, B1 AS SWVER_BYTE1, B2 AS SWVER_BYTE2, B3 AS SWVER_BYTE3, En AS EnableFlag"
         " FROM Firmware;\n"
         "INSERT INTO Devices VALUES('Alpha',1,1,2,3,4,1),('Beta',1,1,2,3,5,1),('Broken',1,1,2,3,6,1),"
         "('Gamma',1,1,2,3,7,1);\n"
         "INSERT INTO Firmware VALUES('A1','Alpha_1','Alpha',1,1,0,0,1),('A2','Alpha_2','Alpha',1,2,0,0,1),"
         "('X','Broken_1','Broken',9,9,9,9,1),('A3','Alpha_3','Alpha',1,3,0,0,1);\n";
}

EnvGuard::EnvGuard(const char* variable, const std::optional<std::string>& value) : name(variable) {
  if (const char* old = std::getenv(variable)) saved = old;
  if (value) {
    test::SetEnv(variable, *value);
  } else {
    test::UnsetEnv(variable);
  }
}

EnvGuard::~EnvGuard() {
  if (saved) {
    test::SetEnv(name.c_str(), *saved);
  } else {
    test::UnsetEnv(name.c_str());
  }
}

std::filesystem::path BinDir() {
  if (const char* dir = std::getenv("VELTARO_BIN_DIR"); dir != nullptr && *dir != '\0') return dir;
  return VELTARO_DEFAULT_BIN_DIR;
}

}  // namespace veltaro::testing
