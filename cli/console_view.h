// The main window's place in the command-line tool: controls in memory, the
// poll timer as a flag the tool's loop follows. The tool shows nothing of
// the window's status line or message boxes: it reports what the
// controller returns (identities, upload outcomes) in its own way.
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

  std::u16string status() const;

  std::atomic<bool> polling{false};
  std::atomic<int> pollPeriodMs{0};

 private:
  mutable std::mutex mutex_;
  std::u16string status_;
};

}  // namespace veltaro::cli
