// The command line from outside: the documented exit-code table against the
// tool's own, and a few hundred random argument lists against the real
// program, which must neither crash nor hang, must end with a code from the
// table, and under --json must print nothing but JSON.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "tests/cli/child_process.h"

namespace veltaro::cli {
namespace {
namespace fs = std::filesystem;

using testing::BinDir;
using testing::Child;
using testing::ReadFile;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// The codes of the "## Exit codes" table of docs/command-line.md.
std::set<int> DocumentedExitCodes() {
  const std::string document =
      ReadFile(fs::path(VELTARO_SOURCE_DIR) / "docs" / "command-line.md");
  const auto section = document.find("## Exit codes");
  if (section == std::string::npos) return {};
  std::set<int> codes;
  std::istringstream lines(document.substr(section));
  std::string heading;
  std::getline(lines, heading);
  static const std::regex row(R"(^\| *([0-9]+) *\|)");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#", 0) == 0) break;  // the next section
    std::smatch match;
    if (std::regex_search(line, match, row)) codes.insert(std::stoi(match[1]));
  }
  return codes;
}

std::set<int> ToolExitCodes() {
  std::set<int> codes;
  for (const ExitCodeRow& row : kExitCodeRows) codes.insert(row.code);
  return codes;
}

TEST(ExitCodes, TheDocumentedTableListsTheToolsCodes) {
  const std::set<int> documented = DocumentedExitCodes();
  ASSERT_FALSE(documented.empty()) << "no exit-code table in docs/command-line.md";
  EXPECT_EQ(documented, ToolExitCodes());
  // --help prints the same codes.
  const std::string help = ExitCodeHelp();
  for (const int code : documented) {
    EXPECT_NE(help.find("\n  " + std::to_string(code) + " "), std::string::npos) << code;
  }
}

// Runs from a scratch folder, so that a file name drawn as a bare word
// (--trace esc) lands there.
class RandomArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    previous_ = fs::current_path();
    fs::current_path(dir_);
    WriteFile(dir_ / "good.eup", ":0100000001FE\n:00000001FF\n");
    WriteFile(dir_ / "bad.eup", ":0100000001FE\n:01000000Z1FE\n");
    WriteFile(dir_ / "bad.xup", "0002ABCD00G1EE");
    WriteFile(dir_ / "big.xup", std::string(2 * 131072 + 3, '0'));
    fs::create_directory(dir_ / "folder.eup");
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_, previous_;
};

TEST_F(RandomArguments, NeitherCrashNorHangAndKeepThePromisesOfJson) {
  const std::vector<std::string> words = {
      // options
      "--json", "--json", "-q", "--quiet", "--version", "--help", "-h", "--sim", "--all-adapters",
      "--force", "--trace", "--port", "--port", "--file", "--", "--bogus", "-x", "--json=1",
      "--json=true", "-q=0",
      // commands
      "ports", "identify", "identify", "models", "firmware", "check", "check", "update", "update",
      // values
      "esc", "esc", "box", "ESC", "Tempest 60A", "Program Box", "No Such Model", "Tempest60A_V1_2",
      "Tempest120A_V1_0", "ProgramBox_V2_4", "../Firmware/x", "", "\xCE\xA9mega \xE7\x81\xAB",
      "\xFF\xFE", "/dev/null", "/nonexistent/port", "/dev/full", (dir_ / "good.eup").string(),
      (dir_ / "bad.eup").string(), (dir_ / "bad.xup").string(), (dir_ / "big.xup").string(),
      (dir_ / "folder.eup").string(), (dir_ / "trace.txt").string(), dir_.string(),
      std::string(3000, 'A') + ".eup"};
  const std::set<int> allowed = DocumentedExitCodes();
  ASSERT_FALSE(allowed.empty());

  std::mt19937 random(18);
  for (int run = 0; run < 400; ++run) {
    std::vector<std::string> args;
    const int length = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < length; ++i) {
      args.push_back(words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)]);
    }
    // Never a real adapter: whatever would look for one gets a port that
    // is not there (which also meets --sim and --all-adapters head on).
    for (const char* reaches : {"identify", "update", "--all-adapters", "--sim"}) {
      if (std::find(args.begin(), args.end(), reaches) != args.end()) {
        args.insert(args.begin(), {"--port", "/nonexistent/port"});
        break;
      }
    }
    std::string shown;
    for (const std::string& arg : args) shown += "[" + arg.substr(0, 40) + "] ";
    SCOPED_TRACE(shown);

    Child child(BinDir() / "veltaro-link", args);
    const RunResult result = child.Wait(std::chrono::seconds(30));
    ASSERT_FALSE(result.timedOut) << "no end within 30 s";
    ASSERT_FALSE(result.signalled) << "ended by signal " << result.code - 128 << "\n" << result.err;
    EXPECT_TRUE(allowed.count(result.code)) << "exit code " << result.code;

    // Whether "--json" after "--" is the flag or a value is CLI11's call;
    // such lists are held to the exit code alone.
    const auto count = [&](const char* word) { return std::count(args.begin(), args.end(), word); };
    const bool json = count("--json") + count("--json=true") > 0;
    if (json && count("--") > 0) continue;
    if (!json) {
      if (result.code != 0) {
        EXPECT_FALSE(result.err.empty()) << "a failure without a word";
      }
      continue;
    }
    int errors = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json event;
      ASSERT_NO_THROW(event = nlohmann::json::parse(line)) << line;
      ASSERT_TRUE(event.is_object() && event.contains("event")) << line;
      if (event["event"] == "error") {
        ++errors;
        EXPECT_NE(event["exit_code"], 0) << line;
      }
    }
    if (result.code != 0) {
      EXPECT_GE(errors, 1) << "a failure without an error event:\n" << result.out;
    } else {
      EXPECT_EQ(errors, 0) << result.out;
    }
  }
}

}  // namespace
}  // namespace veltaro::cli
