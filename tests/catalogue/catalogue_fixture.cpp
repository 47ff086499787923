#include "tests/catalogue/catalogue_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace veltaro::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "catalogue_test.XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::u16string ScratchDir::ExeDir() const { return path.u16string() + u"/"; }

::testing::AssertionResult WriteWithShell(const std::filesystem::path& database, const std::string& key,
                                          const std::string& sql) {
  // The folder comes from mkdtemp and the names are ours: no shell quoting
  // trouble beyond the plain single quotes.
  const std::string command = std::string(VELTARO_SQLCIPHER_CLI) + " -bail '" + database.string() + "'";
  FILE* shell = popen(command.c_str(), "w");
  if (shell == nullptr) return ::testing::AssertionFailure() << "cannot start " << command;
  std::string script;
  if (!key.empty()) script += "PRAGMA key='" + key + "';\n";
  script += sql;
  std::fwrite(script.data(), 1, script.size(), shell);
  const int status = pclose(shell);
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
    setenv(variable, value->c_str(), 1);
  } else {
    unsetenv(variable);
  }
}

EnvGuard::~EnvGuard() {
  if (saved) {
    setenv(name.c_str(), saved->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::filesystem::path BinDir() {
  if (const char* dir = std::getenv("VELTARO_BIN_DIR"); dir != nullptr && *dir != '\0') return dir;
  return VELTARO_DEFAULT_BIN_DIR;
}

}  // namespace veltaro::testing
