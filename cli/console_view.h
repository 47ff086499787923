// The main window's place in the command-line tool: controls in memory, the
// status line and message boxes on the terminal, the poll timer as a flag
// the tool's loop follows.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "ui/memory_dialog_view.h"

namespace veltaro::cli {

class ConsoleView final : public MemoryDialogView {
 public:
  void SetStatusText(const std::u16string& text) override;
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override;
  void StartPollTimer(int periodMs) override;
  void StopPollTimer() override { polling = false; }
  void WorkerFinished() override {}
  void Pause(int milliseconds) override;
  std::u16string ApplicationName() const override;

  // Ends the line that progress texts rewrite in place.
  void FinishStatusLine();

  std::atomic<bool> polling{false};
  std::atomic<int> pollPeriodMs{0};
  std::atomic<int> messagesShown{0};

 private:
  std::mutex mutex_;
  std::u16string lastStatus_;
  bool statusLineOpen_ = false;
};

}  // namespace veltaro::cli
