// Helpers for catalogue tests: a scratch folder that plays the executable's
// folder, databases written by the sqlcipher shell (a writer that is not
// ours), and a guard for the key's environment variable.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace veltaro::testing {

inline constexpr char kFixtureKey[] = "fixture-key-7Qm";

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::filesystem::path DatabasePath() const { return path / "ProductData.db"; }
  // The folder as the catalogue takes it.
  std::filesystem::path ExeDir() const { return path; }

 private:
  std::filesystem::path path;
};

// Runs `sql` through the sqlcipher shell on `database`, after "PRAGMA key"
// when `key` is not empty. Stops at the first error.
::testing::AssertionResult WriteWithShell(const std::filesystem::path& database, const std::string& key,
                                          const std::string& sql);

// SQL text literal: quoted, apostrophes doubled; NULL when absent.
std::string SqlText(const std::optional<std::string>& text);

using Bytes4 = std::array<int, 4>;

// The columns the program reads, no more.
inline constexpr char kPlainSchema[] =
    "CREATE TABLE DeviceList(DeviceModel TEXT, DeviceType INTEGER, HWVER_BYTE0 INTEGER, HWVER_BYTE1 INTEGER,"
    " HWVER_BYTE2 INTEGER, HWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n"
    "CREATE TABLE FirmwareList(FirmwareName TEXT, FileName TEXT, DeviceModel TEXT, SWVER_BYTE0 INTEGER,"
    " SWVER_BYTE1 INTEGER, SWVER_BYTE2 INTEGER, SWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n";

std::string DeviceRow(const std::optional<std::string>& model, int type, Bytes4 hw, int enable);
std::string FirmwareRow(const std::optional<std::string>& name, const std::optional<std::string>& file,
                        const std::optional<std::string>& model, Bytes4 sw, int enable);

// A catalogue whose two lists are views over tables of their own, with one
// row ('Broken') that cannot be computed: every query that meets it fails
// part-way through its rows, as one over a damaged page would, while the
// file itself is sound. Devices Alpha, Beta, Broken, Gamma (ESC, hardware
// 1.2.3.4 to 1.2.3.7); firmware A1..A3 of Alpha around one of Broken.
std::string CatalogWithAFailingRow();

// Sets or clears an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::optional<std::string>& value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name;
  std::optional<std::string> saved;
};

// The folder the build puts the program and its data in.
std::filesystem::path BinDir();

}  // namespace veltaro::testing
