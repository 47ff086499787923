// The real programs as child processes: standard output on a pipe (or sent
// elsewhere), standard error in a file, an optional limit on the run's time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltaro::cli::testing {

std::filesystem::path BinDir();
// A new folder of its own under the temporary folder.
std::filesystem::path TempDir();
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

struct RunResult {
  int code = -1;          // exit status, or 128 + the signal that ended the child
  bool signalled = false; // ended by a signal
  bool timedOut = false;  // killed at the time limit
  std::string out, err;
};

// Where the child's standard output goes.
struct Stdout {
  enum class Kind { kPipe, kFile, kClosed } kind = Kind::kPipe;
  std::filesystem::path file;  // kFile: opened for writing
};

// Every child starts with the default action for SIGPIPE, SIGHUP, SIGINT
// and SIGTERM, whatever the test runner set, so that it meets a closed pipe
// or a stop as it would from a shell. `blocked` signals start blocked: sent
// at once, such a signal waits until the child lets it through.
class Child {
 public:
  Child(const std::filesystem::path& program, const std::vector<std::string>& args,
        const Stdout& out = {}, const std::vector<int>& blocked = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output (blocks); nothing at its end.
  std::optional<std::string> ReadLine();
  // Closes the reading end of the standard output pipe, as a reader that
  // goes away does (`| head`); later writes of the child find no reader.
  void CloseOutput();
  void Signal(int number);

  // Reads standard output to its end and waits for the exit. With a limit,
  // a child still running when it is reached is killed (timedOut).
  RunResult Wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  int out_ = -1;
  std::filesystem::path errPath_;
  std::string buffer_;
};

RunResult RunLink(const std::vector<std::string>& args,
                  const std::filesystem::path& program = BinDir() / "veltaro-link",
                  const Stdout& out = {});

}  // namespace veltaro::cli::testing
