// The real veltaro-link against the real veltaro-sim-pty: each subcommand's
// main road, failures with their exit codes and messages, --json parsed
// back, --trace against the bytes the simulator logged, two adapters at
// once, and Ctrl-C in the middle of an upload.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "link/posix_port_backend.h"

extern char** environ;

namespace veltaro::cli {
namespace {
namespace fs = std::filesystem;

fs::path BinDir() {
  const char* dir = std::getenv("VELTARO_BIN_DIR");
  return dir ? fs::path(dir) : fs::path(".");
}

fs::path TempDir() {
  char pattern[] = "/tmp/veltaro-cli-XXXXXX";
  return fs::path(mkdtemp(pattern));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

struct RunResult {
  int code = -1;
  std::string out, err;
};

// A child process with its standard output on a pipe and its standard
// error in a file.
class Child {
 public:
  Child(const fs::path& program, const std::vector<std::string>& args) {
    errPath_ = fs::temp_directory_path() / ("veltaro-cli-err-" + std::to_string(getpid()) + "-" +
                                            std::to_string(counter_++));
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    std::error_code ec;
    fs::remove(errPath_, ec);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output (blocks); nothing at its end.
  std::optional<std::string> ReadLine() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void Signal(int number) { kill(pid_, number); }

  // Reads standard output to its end and waits for the exit.
  RunResult Wait() {
    RunResult result;
    while (const auto line = ReadLine()) result.out += *line + "\n";
    result.out += buffer_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = ReadFile(errPath_);
    return result;
  }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  int out_ = -1;
  fs::path errPath_;
  std::string buffer_;
};

RunResult RunLink(const std::vector<std::string>& args, const fs::path& program = BinDir() / "veltaro-link") {
  Child child(program, args);
  return child.Wait();
}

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
  std::vector<std::string> args;  // "{port}" stands for the simulator's port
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
      {{"--version"}, 0, " firmware rows)", nullptr},
      {{"ports"}, 0, nullptr, nullptr},
  };
  for (const Invocation& row : rows) {
    std::vector<std::string> args = row.args;
    std::string shown;
    for (std::string& arg : args) {
      if (arg == "{port}") arg = sim.path();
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
  EXPECT_NE(wrong.err.find("written, but the device reports software 45 3C 01 01 instead of 45 3C "
                           "01 02 (V1.2)"),
            std::string::npos)
      << wrong.err;

  const std::string unlisted = (dir / "Workshop.eup").string();
  const RunResult refused = RunLink({"--port", sim.path(), "update", "esc", "--file", unlisted});
  EXPECT_EQ(refused.code, 4);
  EXPECT_NE(refused.err.find("the catalogue does not list Workshop for Tempest 60A (--force"),
            std::string::npos)
      << refused.err;

  const RunResult forced =
      RunLink({"--port", sim.path(), "update", "esc", "--force", "--file", unlisted});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_NE(forced.out.find("verified against nothing"), std::string::npos) << forced.out;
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
  for (const char* name : {"bad.eup", "sum.eup"}) {
    const RunResult update =
        RunLink({"--port", "/nonexistent", "update", "esc", "--file", (dir / name).string()});
    EXPECT_EQ(update.code, 4);
    EXPECT_NE(update.err.find(name == std::string("bad.eup") ? "line 3: " : "line 2: checksum"),
              std::string::npos)
        << update.err;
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
  EXPECT_NE(done[0]["message"].get<std::string>().find("between two packets"), std::string::npos);

  // The port was closed cleanly: it opens exclusively again.
  int error = 0;
  EXPECT_NE(OpenPosixPort(sim.path(), error), nullptr) << error;
}

}  // namespace
}  // namespace veltaro::cli
