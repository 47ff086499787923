/*
 * Runs a program as a child process and collects what it prints and how it ends, next to small
 * file helpers for the tests. The constructor spawns the child with its standard output on a pipe
 * by default and its standard error in a temporary file. ReadLine and Wait both draw on the pipe
 * through buffer_, so Wait returns what ReadLine has not handed out, unless CloseOutput dropped
 * it. A pid_ of -1 means never started or already reaped, and an out_ of -1 means closed; Signal,
 * Wait and the destructor rely on both.
 */
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace veltaro::cli::testing {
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

Child::Child(const fs::path& program, const std::vector<std::string>& args, const Stdout& out,
             const std::vector<int>& blocked) {
  errPath_ = fs::temp_directory_path() /
             ("veltaro-cli-err-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
  int fds[2];
  // Both ends close on exec; the copy that dup2 makes below does not. Otherwise children would
  // inherit reading ends, and CloseOutput would leave the pipe with a reader.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With standard output elsewhere, the pipe's writing end still goes to
  // the child (as descriptor 3), so that its end tells when the child ended.
  posix_spawn_file_actions_adddup2(&actions, fds[1],
                                   out.kind == Stdout::Kind::kPipe ? STDOUT_FILENO : 3);
  switch (out.kind) {
    case Stdout::Kind::kPipe:
      break;
    case Stdout::Kind::kFile:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case Stdout::Kind::kClosed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  // argv points into the strings of `all`, so `all` must be complete before the pointers are taken
  // and stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, number);
  sigset_t mask;
  sigemptyset(&mask);
  for (const int number : blocked) sigaddset(&mask, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // posix_spawn returns an error number on failure. With -1, Signal and the destructor then touch
  // no process, and Wait reports code -1.
  if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own writing end, or reads would never see the end of the output.
  close(fds[1]);
  out_ = fds[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  std::error_code ec;
  fs::remove(errPath_, ec);
}

std::optional<std::string> Child::ReadLine() {
  for (;;) {
    // One read can bring several lines: from "a\nb\nc" the calls return "a", "b" and then nothing
    // at the pipe's end, while "c", which has no newline, stays in buffer_ for Wait.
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

void Child::CloseOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
  buffer_.clear();
}

void Child::Signal(int number) {
  if (pid_ > 0) kill(pid_, number);  // never -1 or 0: those would reach other processes
}

RunResult Child::Wait(std::optional<std::chrono::milliseconds> limit) {
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(24));
  // Standard output to its end (the pipe closes when the child and
  // everything it started are gone), or to the deadline. With the pipe
  // closed here, the wait for the child itself has no deadline.
  while (out_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left truncates to 0 and counts as the deadline. The child is
    // still reaped below; if the kill ended it, the code is 128 + 9 = 137.
    if (left.count() <= 0) {
      result.timedOut = true;
      Signal(SIGKILL);
      break;
    }
    pollfd wait{out_, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  result.out = std::move(buffer_);
  buffer_.clear();
  result.err = ReadFile(errPath_);
  if (pid_ <= 0) return result;  // never started: code -1
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the pid may go to another process; -1 keeps Signal and the destructor from
  // hitting that one.
  pid_ = -1;
  result.signalled = WIFSIGNALED(status);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read again now that the child is gone, since it can still write errors after its standard
  // output has closed.
  result.err = ReadFile(errPath_);
  return result;
}

RunResult RunLink(const std::vector<std::string>& args, const fs::path& program, const Stdout& out) {
  Child child(program, args, out);
  return child.Wait();
}

}  // namespace veltaro::cli::testing
