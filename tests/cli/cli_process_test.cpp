// The real veltaro-link against the real veltaro-sim-pty: each subcommand's
// main road, failures with their exit codes and messages, --json parsed
// back, --trace against the bytes the simulator logged, two adapters at
// once, Ctrl-C in the middle of an upload and a stop at the very start, and
// outputs whose reader leaves while an upload is under way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalogue/product_catalog.h"
#include "link/posix_port_backend.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/cli/child_process.h"

namespace veltaro::cli {
namespace {
namespace fs = std::filesystem;

using testing::BinDir;
using testing::Child;
using testing::ReadFile;
using testing::RunLink;
using testing::RunResult;
using testing::Stdout;
using testing::TempDir;
using testing::WriteFile;

// A simulated device on a pseudo-terminal, logging what crosses it.
class SimPty {
 public:
  explicit SimPty(std::vector<std::string> options = {"--esc"})
      : log_(fs::temp_directory_path() /
             ("veltaro-sim-log-" + std::to_string(getpid()) + "-" + std::to_string(count_++))) {
    options.push_back("--log");
    options.push_back(log_.string());
    child_ = std::make_unique<Child>(BinDir() / "veltaro-sim-pty", options);
    path_ = child_->ReadLine().value_or("");
  }
  ~SimPty() {
    child_->Signal(SIGTERM);
    child_->Wait();
    std::error_code ec;
    fs::remove(log_, ec);
  }
  const std::string& path() const { return path_; }
  std::string log() const { return ReadFile(log_); }

 private:
  static inline int count_ = 0;
  fs::path log_;
  std::unique_ptr<Child> child_;
  std::string path_;
};

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    events.push_back(nlohmann::json::parse(line));  // throws on anything but JSON
  }
  return events;
}

std::vector<nlohmann::json> EventsOf(const std::vector<nlohmann::json>& events, const char* kind) {
  std::vector<nlohmann::json> found;
  for (const auto& event : events) {
    if (event.at("event") == kind) found.push_back(event);
  }
  return found;
}

// ---- A table of invocations ---------------------------------------------------------

struct Invocation {
  std::vector<std::string> args;  // "{port}" stands for the simulator's port, "{link}" for a link to it
  int code;
  const char* out;  // fragment of standard output, or null
  const char* err;  // fragment of standard error, or null
};

TEST(CliProcess, InvocationsAgainstASimulatedEsc) {
  SimPty sim;
  ASSERT_FALSE(sim.path().empty());
  const fs::path dir = TempDir();
  WriteFile(dir / "plain.txt", "not a port");
  WriteFile(dir / "good.eup", ":0100000001FE\n:00000001FF\n");
  mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_symlink(sim.path(), dir / "link");
  // One byte more than an image of its kind can have (sparse: nothing is written).
  WriteFile(dir / "big.eup", "");
  fs::resize_file(dir / "big.eup", 4 * 1024 * 1024 + 1);
  WriteFile(dir / "big.xup", "");
  fs::resize_file(dir / "big.xup", 2 * 131072 + 3);
  mkfifo((dir / "fifo.eup").c_str(), 0600);

  const Invocation rows[] = {
      {{"--port", "{port}", "identify", "esc"}, 0, "Model:     Tempest 60A", nullptr},
      {{"--port", "{port}", "identify", "esc"}, 0, "Software:  45 3C 01 00", nullptr},
      {{"models", "box"}, 0, "Program Box\n", nullptr},
      {{"firmware", "Tempest 60A"}, 0, "Tempest60A_V1_2  V1.2  45 3C 01 02\n", nullptr},
      {{"firmware", "No Such Model"}, 2, nullptr, "\"No Such Model\" is no model of the catalogue"},
      {{"check", (dir / "good.eup").string()}, 0, "ESC image, 13 bytes in 2 packets", nullptr},
      {{"--port", "{port}", "update", "esc", "Tempest60A_V1_0"}, 0,
       "up to date: already runs V1.0; left alone", nullptr},
      {{"--port", "{port}", "update", "esc", "Tempest120A_V1_0"}, 4, nullptr,
       "Tempest120A_V1_0 is firmware for Tempest 120A, not for Tempest 60A"},
      {{"--port", "{port}", "update", "esc", "NoSuchFirmware"}, 4, nullptr,
       "the catalogue lists no firmware NoSuchFirmware"},
      {{"--port", "{port}", "identify", "box"}, 1, nullptr, "The Program Box does not answer"},
      {{"--port", "{port}", "update", "esc"}, 2, nullptr, "give a firmware NAME or --file PATH"},
      {{"--port", "", "identify", "esc"}, 2, nullptr, "the port name is empty"},
      {{"--port", "{port}", "--sim", "identify", "esc"}, 2, nullptr, "excludes"},
      {{"identify", "usb"}, 2, nullptr, "usb"},
      {{"--port", (dir / "plain.txt").string(), "identify", "esc"}, 5, nullptr,
       "is not a serial device"},
      {{"--port", "/dev/null", "identify", "esc"}, 5, nullptr, "/dev/null is not a serial device"},
      {{"--port", (dir / "fifo").string(), "identify", "esc"}, 5, nullptr, "is not a serial device"},
      {{"--port", (dir / "missing").string(), "identify", "esc"}, 5, nullptr,
       "No such file or directory"},
      {{"--port", "{port}", "--port", "{port}", "identify", "esc"}, 2, nullptr,
       "name the same device; give each adapter once"},
      {{"--port", "{port}", "--port", "{link}", "update", "esc", "Tempest60A_V1_2"}, 2, nullptr,
       "name the same device"},
      {{"check", (dir / "big.eup").string()}, 4, nullptr,
       "big.eup: Update Error: Update file format error! (more than 4194304 bytes"},
      {{"check", (dir / "big.xup").string()}, 4, nullptr,
       "big.xup: Update Error: Update file format error! (more than 262146 bytes"},
      {{"--port", "{port}", "update", "esc", "--file", (dir / "big.eup").string()}, 4, nullptr,
       "Update Error: Update file format error!"},
      {{"check", (dir / "fifo.eup").string()}, 4, nullptr, "fifo.eup: not a regular file"},
      {{"--version"}, 0, " firmware rows)", nullptr},
      {{"ports"}, 0, nullptr, nullptr},
  };
  for (const Invocation& row : rows) {
    std::vector<std::string> args = row.args;
    std::string shown;
    for (std::string& arg : args) {
      if (arg == "{port}") arg = sim.path();
      if (arg == "{link}") arg = (dir / "link").string();
      shown += arg + " ";
    }
    SCOPED_TRACE(shown);
    const RunResult run = RunLink(args);
    EXPECT_EQ(run.code, row.code) << run.out << run.err;
    if (row.out) {
      EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    }
    if (row.err) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
    if (row.code != 0) {
      EXPECT_FALSE(run.err.empty());
    }
  }
  fs::remove_all(dir);
}

TEST(CliProcess, ArgumentsAreCheckedBeforeTheCatalogueOpens) {
  // The program alone in a folder: no catalogue beside it.
  const fs::path dir = TempDir();
  fs::copy_file(BinDir() / "veltaro-link", dir / "veltaro-link");
  const Invocation rows[] = {
      {{"--help"}, 0, "Exit codes:", nullptr},
      {{"update", "--help"}, 0, "--force", nullptr},
      {{"frobnicate"}, 2, nullptr, nullptr},
      {{"update", "esc"}, 2, nullptr, "give a firmware NAME"},
      {{"models", "esc"}, 3, nullptr, "The database is lost, please reinstall the program!"},
      {{"--json", "models", "esc"}, 3, "\"step\":\"catalogue\"", nullptr},
  };
  for (const Invocation& row : rows) {
    SCOPED_TRACE(row.args.front());
    const RunResult run = RunLink(row.args, dir / "veltaro-link");
    EXPECT_EQ(run.code, row.code) << run.out << run.err;
    if (row.out) {
      EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    }
    if (row.err) {
      EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
  }
  fs::remove_all(dir);
}

TEST(CliProcess, ACatalogueThatIsNoRegularFileIsRefusedAtOnce) {
  // A FIFO once kept the open waiting for a writer; a folder is no catalogue either.
  using Make = void (*)(const fs::path&);
  const std::pair<const char*, Make> rows[] = {
      {"fifo", [](const fs::path& db) { ASSERT_EQ(mkfifo(db.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& db) { fs::create_directory(db); }},
  };
  for (const auto& [name, make] : rows) {
    SCOPED_TRACE(name);
    const fs::path dir = TempDir();
    fs::copy_file(BinDir() / "veltaro-link", dir / "veltaro-link");
    make(dir / "ProductData.db");
    Child child(dir / "veltaro-link", {"models", "esc"});
    const RunResult run = child.Wait(std::chrono::seconds(60));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find("Failed to open the database!"), std::string::npos) << run.err;
    fs::remove_all(dir);
  }
}

// A catalogue that opens but fails its queries part-way (the fixture's
// 'Broken' rows): identify cannot name the device and says why, with the
// catalogue's exit code, as update does; it never passes the device off as
// one the catalogue does not know.
TEST(CliProcess, IdentifyOverACatalogueThatCannotBeReadFails) {
  SimPty sim;
  veltaro::testing::ScratchDir dir;
  constexpr char kKey[] = "failing-key";
  ASSERT_TRUE(veltaro::testing::WriteWithShell(dir.DatabasePath(), kKey,
                                               veltaro::testing::CatalogWithAFailingRow()));
  fs::copy_file(BinDir() / "veltaro-link", dir.Path() / "veltaro-link");
  const veltaro::testing::EnvGuard key(kCatalogKeyVariable, kKey);

  const RunResult text = RunLink({"--port", sim.path(), "identify", "esc"}, dir.Path() / "veltaro-link");
  EXPECT_EQ(text.code, 3) << text.out << text.err;
  EXPECT_NE(text.err.find("Failed to open the database!"), std::string::npos) << text.err;
  EXPECT_EQ(text.out.find("Model:"), std::string::npos) << text.out;

  const RunResult json =
      RunLink({"--json", "--port", sim.path(), "identify", "esc"}, dir.Path() / "veltaro-link");
  EXPECT_EQ(json.code, 3) << json.out << json.err;
  const auto events = JsonLines(json.out);
  ASSERT_EQ(events.size(), 1u) << json.out;
  EXPECT_EQ(events[0]["event"], "error");
  EXPECT_EQ(events[0]["step"], "catalogue");
  EXPECT_EQ(events[0]["exit_code"], 3);
  EXPECT_EQ(events[0]["message"], "Failed to open the database!");
  EXPECT_EQ(events[0]["port"], sim.path());
}

// Under --json every failure is one "error" event on standard output, the
// command line's own mistakes included, and nothing else is printed.
TEST(CliProcess, ArgumentErrorsAreJsonEventsUnderJson) {
  SimPty sim;
  const std::vector<std::vector<std::string>> rows = {
      {"--json", "identify", "ESC"},
      {"--json", "bogus"},
      {"--json", "update", "esc"},
      {"--json", "models"},
      {"--json", "--port", "", "identify", "esc"},
      {"--json", "--port", "X", "--sim", "identify", "esc"},
      {"--json"},
      {"-q", "--json"},
      {"models", "box", "--json", "extra"},
      {"--json", "--port", sim.path(), "--port", sim.path(), "identify", "esc"},
      {"--json", "update", "esc", "Tempest60A_V1_2", "--file", "x.eup"},
  };
  for (const auto& args : rows) {
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const RunResult run = RunLink(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.empty()) << run.err;
    const auto events = JsonLines(run.out);
    ASSERT_EQ(events.size(), 1u) << run.out;
    EXPECT_EQ(events[0]["event"], "error");
    EXPECT_EQ(events[0]["step"], "arguments");
    EXPECT_EQ(events[0]["exit_code"], 2);
    EXPECT_FALSE(events[0]["message"].get<std::string>().empty());
  }
  // Help is no failure; under --json it goes to standard error, and
  // standard output stays JSON (empty).
  const RunResult help = RunLink({"--json", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.empty()) << help.out;
  EXPECT_NE(help.err.find("Exit codes:"), std::string::npos);
}

// A write that does not reach its file is a failure of the run, reported on
// standard error, never a quiet success.
TEST(CliProcess, OutputThatCannotBeWrittenFailsTheRun) {
  SimPty sim;
  const fs::path dir = TempDir();
  const Stdout full{Stdout::Kind::kFile, "/dev/full"};
  const Stdout closed{Stdout::Kind::kClosed, {}};
  struct Row {
    std::vector<std::string> args;
    Stdout out;
    int code;
    const char* err;
  };
  const Row rows[] = {
      {{"--json", "models", "esc"}, full, 6, "cannot write standard output: No space left on device"},
      {{"models", "esc"}, full, 6, "cannot write standard output: No space left on device"},
      {{"--json", "models", "esc"}, closed, 6, "cannot write standard output: Bad file descriptor"},
      {{"--version"}, closed, 6, "cannot write standard output: Bad file descriptor"},
      {{"--help"}, full, 6, "cannot write standard output"},
      // A run that failed anyway keeps its own code, and says both.
      {{"--json", "firmware", "No Such Model"}, full, 2, "cannot write standard output"},
      {{"--trace", "/dev/full", "--port", sim.path(), "identify", "esc"}, {}, 6,
       "cannot write the trace file /dev/full: No space left on device"},
      // With standard output closed, the trace file must not take its place.
      {{"--trace", (dir / "trace.txt").string(), "--port", sim.path(), "identify", "esc"}, closed,
       6, "cannot write standard output: Bad file descriptor"},
      // Nothing to write: a closed standard output is no failure.
      {{"check", (dir / "missing.eup").string()}, closed, 4, "cannot be read"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& arg : row.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const RunResult run = RunLink(row.args, BinDir() / "veltaro-link", row.out);
    EXPECT_EQ(run.code, row.code) << run.out << run.err;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(dir / "trace.txt").find("Model:"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "trace.txt").find("identify"), std::string::npos);
  fs::remove_all(dir);
}

TEST(CliProcess, AdapterWithoutEchoIsNotAMissingAdapter) {
  SimPty sim({"--esc", "--no-echo"});
  const RunResult run = RunLink({"--port", sim.path(), "identify", "esc"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("The adapter does not answer: nothing comes back on its line. Check the "
                         "cable and the Program Box."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("could be opened"), std::string::npos);
}

TEST(CliProcess, PortHeldByAnotherProgramNamesIt) {
  SimPty sim;
  int error = 0;
  const auto held = OpenPosixPort(sim.path(), error);  // this test holds it
  ASSERT_NE(held, nullptr) << error;
  const RunResult run = RunLink({"--port", sim.path(), "identify", "esc"});
  EXPECT_EQ(run.code, 5);
  EXPECT_NE(run.err.find("Cannot open " + sim.path()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The port is held by cli_tests (pid " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << run.err;
}

// ---- update ----------------------------------------------------------------------------

TEST(CliProcess, UpdateWithPlainProgressAndVerification) {
  SimPty sim;
  const RunResult run = RunLink({"--port", sim.path(), "update", "esc", "Tempest60A_V1_2"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("Firmware:  V1.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("updated: now runs V1.2 ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" 0 echo mismatches, 0 retries)"), std::string::npos);
  // Not a terminal: a plain line at most every tenth, ending at 100 %.
  std::istringstream lines(run.out);
  int progressLines = 0;
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" bytes)") != std::string::npos) {
      ++progressLines;
      last = line;
    }
  }
  EXPECT_GE(progressLines, 2);
  EXPECT_LE(progressLines, 10);
  EXPECT_NE(last.find(" 100% ("), std::string::npos) << last;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

TEST(CliProcess, JsonEventsParseBackWithStableFields) {
  SimPty sim({"--box"});
  const RunResult run =
      RunLink({"--json", "--port", sim.path(), "update", "box", "ProgramBox_V3_0"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);  // nothing but JSON on standard output
  ASSERT_GE(events.size(), 3u);

  const auto identified = EventsOf(events, "identified");
  ASSERT_EQ(identified.size(), 1u);
  EXPECT_EQ(identified[0]["kind"], "box");
  EXPECT_EQ(identified[0]["model"], "Program Box");
  EXPECT_EQ(identified[0]["firmware"], "V2.3");
  EXPECT_EQ(identified[0]["hardware"], "50 42 01 00");

  const auto progress = EventsOf(events, "progress");
  ASSERT_GE(progress.size(), 2u);
  std::uint32_t sent = 0;
  for (const auto& event : progress) {
    EXPECT_GT(event["sent"].get<std::uint32_t>(), sent);
    sent = event["sent"];
    EXPECT_EQ(event["port"], sim.path());
    for (const char* field : {"total", "percent", "elapsed_ms", "rate_bps"}) {
      EXPECT_TRUE(event.contains(field)) << field;
    }
  }
  EXPECT_EQ(progress.back()["percent"], 100);

  const nlohmann::json& done = events.back();
  EXPECT_EQ(done["event"], "done");
  EXPECT_EQ(done["status"], "updated");
  EXPECT_EQ(done["upload"], "completed");
  EXPECT_EQ(done["verified"], true);
  EXPECT_EQ(done["firmware_before"], "V2.3");
  EXPECT_EQ(done["firmware_after"], "V3.0");
  EXPECT_EQ(done["bytes_sent"], progress.back()["total"]);
  EXPECT_EQ(done["bytes_total"], done["bytes_sent"]);
  EXPECT_EQ(done["echo_mismatches"], 0);
  EXPECT_EQ(done["retries"], 0);
  EXPECT_EQ(done["exit_code"], 0);

  // An error is an event too, with its step.
  const RunResult failed = RunLink({"--json", "firmware", "No Such Model"});
  EXPECT_EQ(failed.code, 2);
  const auto errors = JsonLines(failed.out);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["event"], "error");
  EXPECT_EQ(errors[0]["step"], "arguments");
  EXPECT_EQ(errors[0]["exit_code"], 2);
  EXPECT_TRUE(failed.err.empty()) << failed.err;
}

TEST(CliProcess, QuietDropsProgressInBothModes) {
  SimPty sim;
  const RunResult json = RunLink({"-q", "--json", "--port", sim.path(), "update", "esc", "Tempest60A_V1_1"});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto events = JsonLines(json.out);
  EXPECT_TRUE(EventsOf(events, "progress").empty());
  ASSERT_EQ(EventsOf(events, "done").size(), 1u);
  EXPECT_EQ(EventsOf(events, "done")[0]["status"], "updated");

  const RunResult text = RunLink({"-q", "--port", sim.path(), "update", "esc", "Tempest60A_V1_2"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out.find("%"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("updated: now runs V1.2"), std::string::npos) << text.out;
}

TEST(CliProcess, ImageFileVerifiedAgainstItsCatalogueRow) {
  SimPty sim;
  const fs::path dir = TempDir();
  // The V1.1 image under the V1.2 name: sent in full and acknowledged, but
  // the ESC then reports V1.1.
  fs::copy_file(BinDir() / "Firmware" / "Tempest60A_V1_1.eup", dir / "Tempest60A_V1_2.eup");
  fs::copy_file(BinDir() / "Firmware" / "Tempest60A_V1_1.eup", dir / "Workshop.eup");

  const RunResult wrong =
      RunLink({"-q", "--port", sim.path(), "update", "esc", "--file", (dir / "Tempest60A_V1_2.eup").string()});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("The Tempest 60A runs V1.1 after the update, not V1.2"), std::string::npos)
      << wrong.err;

  const std::string unlisted = (dir / "Workshop.eup").string();
  const RunResult refused = RunLink({"--port", sim.path(), "update", "esc", "--file", unlisted});
  EXPECT_EQ(refused.code, 4);
  EXPECT_NE(refused.err.find("The catalogue does not list Workshop for Tempest 60A (--force"),
            std::string::npos)
      << refused.err;

  const RunResult forced =
      RunLink({"--port", sim.path(), "update", "esc", "--force", "--file", unlisted});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_NE(forced.out.find("not verified: written; could not verify: the catalogue gives no version "
                            "of this image for the model, and the device now runs V1.1 (software 45 "
                            "3C 01 01)"),
            std::string::npos)
      << forced.out;
  fs::remove_all(dir);
}

TEST(CliProcess, BrokenImagesAreRefusedWithTheirFirstFault) {
  const fs::path dir = TempDir();
  struct Row {
    const char* name;
    const char* content;
    const char* fault;
  };
  const Row rows[] = {
      {"bad.eup", ":0100000001FE\n:0100000001FE\n:01000000Z1FE\n", "bad.eup: line 3: "},
      {"long.eup", ":0100000001FE\n0100000001FE\n", "long.eup: line 2: the line does not start with ':'"},
      {"empty.eup", "", "empty.eup: the file is empty"},
      // Nothing to send is never an update, for either kind.
      {"empty.xup", "", "empty.xup: the file is empty"},
      {"newline.xup", "\n", "newline.xup: the file is empty"},
      // Intel-HEX's record types and their lengths; the end record to the letter.
      {"retyped.eup", ":0100000001FE\n:0400000201020304F0\n:00000001FF\n",
       "retyped.eup: line 2: a type 02 record carries 2 data bytes, this one 4"},
      {"eofaddress.eup", ":0100000001FE\n:00123401B9\n", "eofaddress.eup: line 2: the end-of-file record is :00000001FF"},
      // A file that starts with an Intel-HEX record is held to the record rules.
      {"sum.eup", ":0100000001FE\n:0100000002FE\n:00000001FF\n", "sum.eup: line 2: checksum FE"},
      {"count.eup", ":0100000001FE\n:0200000001FD\n:00000001FF\n", "count.eup: line 2: the byte count says 2"},
      {"cut.eup", ":0100000001FE\n:0100000002FD\n", "cut.eup: line 2: the file ends without the end-of-file record"},
      {"eof.eup", ":00000001FF\n:0100000001FE\n:00000001FF\n", "eof.eup: line 2: a line after the end-of-file record"},
      {"bad.xup", "0002ABCD00G1EE", "bad.xup: byte offset 5: not a hex pair"},
      {"past.xup", "0002ABCD0005EE", "past.xup: byte offset 4: the record runs past the end"},
      {"notes.txt", "hello", "not an .eup (ESC) or .xup (Program Box) image"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(dir / row.name, row.content);
    const RunResult run = RunLink({"check", (dir / row.name).string()});
    EXPECT_EQ(run.code, 4);
    EXPECT_NE(run.err.find(row.fault), std::string::npos) << run.err;
  }
  // The same check guards update, before any device is touched.
  const struct {
    const char* kind;
    const char* name;
    const char* fault;
  } updates[] = {
      {"esc", "bad.eup", "line 3: "},
      {"esc", "sum.eup", "line 2: checksum"},
      {"esc", "retyped.eup", "line 2: a type 02 record"},
      {"box", "empty.xup", "The file is empty!"},
  };
  for (const auto& row : updates) {
    SCOPED_TRACE(row.name);
    const RunResult update =
        RunLink({"--port", "/nonexistent", "update", row.kind, "--file", (dir / row.name).string()});
    EXPECT_EQ(update.code, 4);
    EXPECT_NE(update.err.find(row.fault), std::string::npos) << update.err;
  }
  fs::remove_all(dir);
}

// ---- trace -----------------------------------------------------------------------------

std::vector<std::uint8_t> HexToBytes(std::istringstream& words) {
  std::vector<std::uint8_t> bytes;
  for (std::string word; words >> word;) {
    if (word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0]))) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
  }
  return bytes;
}

TEST(CliProcess, TraceMatchesTheBytesTheSimulatorSaw) {
  SimPty sim;
  const fs::path dir = TempDir();
  const fs::path trace = dir / "trace.txt";
  const RunResult run = RunLink({"-q", "--trace", trace.string(), "--port", sim.path(), "update",
                                 "esc", "Tempest60A_V1_1"});
  ASSERT_EQ(run.code, 0) << run.err;

  std::vector<std::uint8_t> sentTraced, receivedTraced, simFromPc, simToPc;
  std::set<std::string> steps;
  std::istringstream traceLines(ReadFile(trace));
  double lastMs = 0;
  for (std::string line; std::getline(traceLines, line);) {
    std::istringstream words(line);
    double ms;
    std::string port, direction, step;
    words >> ms >> port >> direction >> step;
    if (step == "opening" || step == "packet") {
      std::string number;
      words >> number;
      step += " " + number;
    }
    EXPECT_GE(ms, lastMs);
    lastMs = ms;
    EXPECT_EQ(port, sim.path());
    steps.insert(step.substr(0, step.find(' ')) == "packet" ? "packet" : step);
    const auto bytes = HexToBytes(words);
    auto& into = direction == "PC->device" ? sentTraced : receivedTraced;
    ASSERT_TRUE(direction == "PC->device" || direction == "echo" || direction == "device->PC")
        << line;
    into.insert(into.end(), bytes.begin(), bytes.end());
  }
  std::istringstream logLines(sim.log());
  for (std::string line; std::getline(logLines, line);) {
    std::istringstream words(line);
    std::string direction;
    words >> direction;
    const auto bytes = HexToBytes(words);
    auto& into = direction == "from-pc" ? simFromPc : simToPc;
    into.insert(into.end(), bytes.begin(), bytes.end());
  }
  for (const char* step : {"probe", "identify", "opening 1", "opening 2", "opening 3", "packet"}) {
    EXPECT_TRUE(steps.count(step)) << step;
  }
  ASSERT_FALSE(sentTraced.empty());
  EXPECT_EQ(sentTraced, simFromPc);  // every byte the PC wrote, in order
  // What the PC read (echoes and answers) is what the device sent, less
  // what purges threw away.
  auto from = simToPc.begin();
  for (const std::uint8_t byte : receivedTraced) {
    from = std::find(from, simToPc.end(), byte);
    ASSERT_NE(from, simToPc.end());
    ++from;
  }
  fs::remove_all(dir);
}

// ---- several adapters, Ctrl-C ------------------------------------------------------------

TEST(CliProcess, TwoAdaptersUpdatedAtOnce) {
  SimPty first, second;
  const RunResult run = RunLink({"--port", first.path(), "--port", second.path(), "update", "esc",
                                 "Tempest60A_V1_2"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  for (const SimPty* sim : {&first, &second}) {
    EXPECT_NE(run.out.find(sim->path() + ": Firmware:  V1.0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(sim->path() + " 100% ("), std::string::npos) << run.out;
  }
  // The table at the end: one row per adapter.
  const auto table = run.out.find("PORT");
  ASSERT_NE(table, std::string::npos) << run.out;
  const std::string rows = run.out.substr(table);
  EXPECT_NE(rows.find(first.path() + "  updated"), std::string::npos) << rows;
  EXPECT_NE(rows.find(second.path() + "  updated"), std::string::npos) << rows;

  // An adapter that is not there has a row too, with its reason.
  const RunResult missing = RunLink({"--port", first.path(), "--port", "/nonexistent/ttyUSB9",
                                     "update", "esc", "--force", "Tempest60A_V1_2"});
  EXPECT_EQ(missing.code, 5);
  const auto missingTable = missing.out.find("PORT");
  ASSERT_NE(missingTable, std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("/nonexistent/ttyUSB9  no device      -           5     Cannot open "
                             "/nonexistent/ttyUSB9. No such file or directory.",
                             missingTable),
            std::string::npos)
      << missing.out;

  // One failing adapter fails the run.
  SimPty box({"--box"});
  const RunResult mixed = RunLink({"--json", "--port", first.path(), "--port", box.path(), "update",
                                   "esc", "--force", "Tempest60A_V1_1"});
  EXPECT_EQ(mixed.code, 1);
  const auto events = JsonLines(mixed.out);
  EXPECT_EQ(EventsOf(events, "done").size(), 1u);
  EXPECT_EQ(EventsOf(events, "done")[0]["port"], first.path());
  const auto errors = EventsOf(events, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["port"], box.path());
}

constexpr char kMayNotStart[] = "the device may not start until it is updated again";

TEST(CliProcess, CtrlCStopsBetweenPacketsAndReleasesThePort) {
  SimPty sim({"--esc", "--wire-timing"});
  Child link(BinDir() / "veltaro-link",
             {"--json", "--port", sim.path(), "update", "esc", "Tempest60A_V1_1"});
  // Wait for the upload to be under way, then interrupt it.
  while (const auto line = link.ReadLine()) {
    const auto event = nlohmann::json::parse(*line);
    if (event["event"] == "progress" && event["percent"].get<int>() >= 2) break;
  }
  link.Signal(SIGINT);
  const RunResult run = link.Wait();
  EXPECT_EQ(run.code, 130) << run.err;
  const auto events = JsonLines(run.out);
  ASSERT_FALSE(events.empty());
  const auto done = EventsOf(events, "done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["status"], "stopped");
  EXPECT_LT(done[0]["bytes_sent"].get<int>(), done[0]["bytes_total"].get<int>());
  const std::string message = done[0]["message"];
  EXPECT_NE(message.find("between two packets"), std::string::npos) << message;
  // Half an image is in the device: the user is told what that means.
  EXPECT_NE(message.find(kMayNotStart), std::string::npos) << message;
  const auto errors = EventsOf(events, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["step"], "upload");
  EXPECT_EQ(errors[0]["exit_code"], 130);

  // The port was closed cleanly: it opens exclusively again.
  int error = 0;
  EXPECT_NE(OpenPosixPort(sim.path(), error), nullptr) << error;
}

TEST(CliProcess, CtrlCInTextModeSaysTheDeviceMayNotStart) {
  SimPty sim({"--esc", "--wire-timing"});
  Child link(BinDir() / "veltaro-link", {"--port", sim.path(), "update", "esc", "Tempest60A_V1_1"});
  // The first plain progress line comes a tenth of the way in.
  while (const auto line = link.ReadLine()) {
    if (line->find("% (") != std::string::npos) break;
  }
  link.Signal(SIGINT);
  const RunResult run = link.Wait();
  EXPECT_EQ(run.code, 130) << run.err;
  EXPECT_NE(run.err.find(": stopped after "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(kMayNotStart), std::string::npos) << run.err;
}

// A stop that comes before the tool is ready, even before its first line
// of code: held back here by a blocked signal, sent at once. It is a stop
// like any other (130, said as one), never the signal's own end (143), and
// nothing reaches the device.
TEST(CliProcess, AStopFromTheFirstMomentIsAStop) {
  SimPty sim;
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Child link(BinDir() / "veltaro-link",
               {"--json", "--port", sim.path(), "update", "esc", "Tempest60A_V1_2"}, {}, {number});
    link.Signal(number);
    const RunResult run = link.Wait();
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.code, 130) << run.out << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    const auto events = JsonLines(run.out);
    ASSERT_EQ(events.size(), 1u) << run.out;
    EXPECT_EQ(events[0]["event"], "error");
    EXPECT_EQ(events[0]["exit_code"], 130);
    EXPECT_FALSE(events[0]["message"].get<std::string>().empty());
  }
  EXPECT_TRUE(sim.log().empty()) << sim.log();
  // The device still runs its old firmware, and the tool works on.
  const RunResult after = RunLink({"--port", sim.path(), "identify", "esc"});
  EXPECT_NE(after.out.find("Software:  45 3C 01 00"), std::string::npos) << after.out;
}

// A stop while the libraries start, before main: the handler is there
// before any library's own start-up code runs.
TEST(CliProcess, AStopWhileTheLibrariesStartIsAStop) {
  SimPty sim;
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A preloaded library comes before the sanitizer's runtime; that is
  // meant here.
  const veltaro::testing::EnvGuard sanitizer(
      "ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
  const veltaro::testing::EnvGuard preload("LD_PRELOAD", std::string(VELTARO_STOP_AT_LOAD));
  Child link(BinDir() / "veltaro-link", {"--json", "--port", sim.path(), "identify", "esc"});
  const RunResult run = link.Wait();
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 130) << run.out << run.err;
  EXPECT_TRUE(sim.log().empty()) << sim.log();
}

// ---- Outputs that go away during an upload --------------------------------------------

// `veltaro-link --json ... update ... | head -n 5`: the reader leaves after
// the identification and four progress events. The upload goes on to its
// end, the device gets every packet, and the lost output is reported after
// it, with exit code 6.
TEST(CliProcess, AReaderThatLeavesDoesNotCutTheUploadShort) {
  SimPty sim({"--esc", "--wire-timing"});
  Child link(BinDir() / "veltaro-link",
             {"--json", "--port", sim.path(), "update", "esc", "Tempest60A_V1_2"});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(link.ReadLine()) << "line " << i + 1;
  link.CloseOutput();
  const RunResult run = link.Wait();
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 6) << run.err;
  EXPECT_NE(run.err.find("cannot write standard output: Broken pipe"), std::string::npos) << run.err;
  // The image's tag, in its last data packet, reached the device: it now
  // runs V1.2.
  const RunResult after = RunLink({"--port", sim.path(), "identify", "esc"});
  EXPECT_NE(after.out.find("Software:  45 3C 01 02"), std::string::npos) << after.out;
}

// A hang-up is meant for the terminal, not for the upload: the tool works
// on to the end (its output here is a pipe that still reads).
TEST(CliProcess, AHangUpDoesNotCutTheUploadShort) {
  SimPty sim({"--esc", "--wire-timing"});
  Child link(BinDir() / "veltaro-link",
             {"--json", "--port", sim.path(), "update", "esc", "Tempest60A_V1_2"});
  while (const auto line = link.ReadLine()) {
    const auto event = nlohmann::json::parse(*line);
    if (event["event"] == "progress" && event["percent"].get<int>() >= 2) break;
  }
  link.Signal(SIGHUP);
  const RunResult run = link.Wait();
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 0) << run.err;
  const auto done = EventsOf(JsonLines(run.out), "done");
  ASSERT_EQ(done.size(), 1u) << run.out;
  EXPECT_EQ(done[0]["status"], "updated");
}

// Reads what the tool writes into a FIFO until `until` appears in it.
std::string ReadFifoUntil(int fd, const std::string& until) {
  std::string text;
  while (text.find(until) == std::string::npos) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 60000) <= 0) break;  // a limit for a tool that hangs, not a pause
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

TEST(CliProcess, ATraceFifoWithoutAReaderIsRefusedAtOnce) {
  SimPty sim;
  const fs::path dir = TempDir();
  const std::string fifo = (dir / "trace").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Child link(BinDir() / "veltaro-link",
             {"--trace", fifo, "--port", sim.path(), "update", "esc", "Tempest60A_V1_2"});
  const RunResult run = link.Wait(std::chrono::seconds(60));
  EXPECT_FALSE(run.timedOut) << "the open waited for a reader";
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("cannot write the trace file " + fifo + ": no program is reading from it"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(sim.log().empty()) << sim.log();
  fs::remove_all(dir);
}

// A trace reader that leaves during the upload: the trace ends there, the
// upload does not, and the lost trace is reported after it (exit 6).
TEST(CliProcess, ATraceReaderThatLeavesDoesNotCutTheUploadShort) {
  SimPty sim({"--esc", "--wire-timing"});
  const fs::path dir = TempDir();
  const std::string fifo = (dir / "trace").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Child link(BinDir() / "veltaro-link",
             {"-q", "--trace", fifo, "--port", sim.path(), "update", "esc", "Tempest60A_V1_2"});
  const std::string trace = ReadFifoUntil(reader, "packet 3 ");
  close(reader);
  ASSERT_NE(trace.find("packet 3 "), std::string::npos) << trace;
  const RunResult run = link.Wait();
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 6) << run.out << run.err;
  EXPECT_NE(run.out.find("updated: now runs V1.2"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("cannot write the trace file " + fifo + ": Broken pipe"), std::string::npos)
      << run.err;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltaro::cli
