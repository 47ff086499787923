/*
 * Connects the tool to the Windows console: arguments come in as UTF-8, text goes out as UTF-16,
 * and console control events become a stop flag that the rest of the program can read. The
 * functions that take a stream first find its handle and ask whether it is a console, so
 * redirected output takes another path.
 */
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <memory>

#include "cli/terminal.h"
#include "base/text.h"

namespace veltaro::cli {
namespace {

// Not owned: the flag given to InstallStopHandler must live as long as the handler can be called.
// Windows calls the handler on a thread of its own, hence the atomic.
std::atomic<bool>* gStopFlag = nullptr;

// TRUE marks the event as handled, so Ctrl+C and Ctrl+Break do not end the process through the
// default handler and the program can stop in its own time.
BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (gStopFlag) gStopFlag->store(true);
      return TRUE;
    default:
      return FALSE;
  }
}

HANDLE HandleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  // A stream without a file gives a negative descriptor, which must not reach _get_osfhandle.
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// GetConsoleMode fails for files and pipes, which is what tells them from a console.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// Owns what CommandLineToArgvW returns.
struct LocalFreer {
  void operator()(LPWSTR* arguments) const { LocalFree(arguments); }
};

}  // namespace

// Parses the wide command line again, because argv is in the ANSI code page and may have lost
// characters; argv serves only when that parse fails.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const wchar_t* argument = wide.get()[i];
    arguments.push_back(
        ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argument), wcslen(argument))));
  }
  return arguments;
}

// The C runtime reports a closed standard stream as such; nothing to guard.
void GuardStandardStreams() {}

// No value means the stream is no console and nothing was written; 0 means all of it was, EIO that
// a write failed.
std::optional<int> WriteConsoleText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = HandleOf(stream);
  if (!IsConsole(handle)) return std::nullopt;
  std::fflush(stream);  // whatever went through the C runtime comes first
  const std::u16string wide = ToUtf16(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    // 20000 units go out as 8192, 8192 and 3616. The loop advances by what was really written, and
    // a write of nothing counts as a failure, or it would never end.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data() + done), chunk, &written, nullptr) ||
        written == 0) {
      return EIO;
    }
    done += written;
  }
  return 0;
}

std::FILE* OpenForWriting(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"w"); }

bool IsTerminal(std::FILE* stream) {
  const HANDLE handle = HandleOf(stream);
  if (!IsConsole(handle)) return false;
  // The progress bars redraw with ANSI sequences, which a console follows
  // once asked to.
  DWORD mode = 0;
  GetConsoleMode(handle, &mode);
  // The OR keeps the console's other mode bits.
  SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

int TerminalWidth(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(HandleOf(stream), &info)) {
    // Both edges belong to the window: columns 0 to 119 make a width of 120.
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

void InstallStopHandler(std::atomic<bool>& flag) {
  // Set before the handler is registered, so the first event already finds it.
  gStopFlag = &flag;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// A closed pipe fails the write (ERROR_NO_DATA) and ends nothing.
void KeepRunningWithoutOutput() {}

}  // namespace veltaro::cli
