#include "cli/console_view.h"

#include <chrono>
#include <thread>

#include "controller/executable_dir.h"

namespace veltaro::cli {

void ConsoleView::SetStatusText(const std::u16string& text) {
  std::lock_guard lock(mutex_);
  status_ = text;
}

std::u16string ConsoleView::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void ConsoleView::ShowMessage(const std::u16string&, const std::u16string&, MessageIcon) {
  // The upload returns the same text in its outcome; the box needs no OK.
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
