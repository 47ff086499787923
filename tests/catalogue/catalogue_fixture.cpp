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

std::u16string ScratchDir::ExeDir() const { return path.u16string() + u"/"; }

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
  const int status = std::system(command.c_str());
  std::error_code ignored;
  std::filesystem::remove(scriptPath, ignored);
  if (status != 0) {
    return ::testing::AssertionFailure() << "sqlcipher shell failed (status " << status << ") on:\n" << script;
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
