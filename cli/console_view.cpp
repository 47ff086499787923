#include "cli/console_view.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "controller/executable_dir.h"
#include "link/text.h"

namespace veltaro::cli {

void ConsoleView::SetStatusText(const std::u16string& text) {
  std::lock_guard lock(mutex_);
  if (text == lastStatus_) return;
  lastStatus_ = text;
  // On a terminal the status line is rewritten in place, like the window's.
  if (isatty(STDOUT_FILENO)) {
    std::printf("\r\033[K%s", ToUtf8(text).c_str());
    statusLineOpen_ = true;
  } else {
    std::printf("%s\n", ToUtf8(text).c_str());
  }
  std::fflush(stdout);
}

void ConsoleView::FinishStatusLine() {
  std::lock_guard lock(mutex_);
  if (statusLineOpen_) std::printf("\n");
  statusLineOpen_ = false;
  std::fflush(stdout);
}

void ConsoleView::ShowMessage(const std::u16string& text, const std::u16string& caption,
                              MessageIcon icon) {
  FinishStatusLine();
  // The box's caption and text; the icon has no place on a terminal.
  static_cast<void>(icon);
  std::fprintf(stderr, "%s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  ++messagesShown;
}

void ConsoleView::StartPollTimer(int periodMs) {
  pollPeriodMs = periodMs;
  polling = true;
}

void ConsoleView::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::u16string ConsoleView::ApplicationName() const { return ExecutableName(); }

}  // namespace veltaro::cli
