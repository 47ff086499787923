#include <io.h>
#include <windows.h>

#include "cli/terminal.h"

namespace veltaro::cli {
namespace {

std::atomic<bool>* gStopFlag = nullptr;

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

}  // namespace

bool IsTerminal(std::FILE* stream) {
  if (_isatty(_fileno(stream)) == 0) return false;
  // The progress bars redraw with ANSI sequences, which a console follows
  // once asked to.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  return true;
}

int TerminalWidth(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handle, &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

void InstallStopHandler(std::atomic<bool>& flag) {
  gStopFlag = &flag;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace veltaro::cli
