#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/terminal.h"

namespace veltaro::cli {
namespace {

std::atomic<bool>* gStopFlag = nullptr;

void OnStopSignal(int) {
  if (gStopFlag) gStopFlag->store(true);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void GuardStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one. Opened for reading only, it
    // refuses every write with EBADF, as the closed stream did.
    const int taken = open("/dev/null", O_RDONLY);
    if (taken >= 0 && taken != fd) close(taken);
  }
}

std::optional<int> WriteConsoleText(std::FILE*, std::string_view) { return std::nullopt; }

std::FILE* OpenForWriting(const std::filesystem::path& path) { return std::fopen(path.c_str(), "w"); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalWidth(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void InstallStopHandler(std::atomic<bool>& flag) {
  gStopFlag = &flag;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace veltaro::cli
