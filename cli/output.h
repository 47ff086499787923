// Everything the command-line tool shows goes through here: text lines or
// one JSON object per line on standard output, errors on standard error,
// and the progress of one or more uploads (a redrawn bar per adapter on a
// terminal, a plain line every tenth of the way elsewhere, JSON events).
// Safe to call from the adapters' threads.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/progress_format.h"

namespace veltaro::cli {

class Output {
 public:
  Output(bool json, bool quiet);

  bool json() const { return json_; }

  // A line of the command's result (text mode; -q keeps it).
  void Result(const std::string& line);
  // A line on the way there (text mode, not with -q).
  void Info(const std::string& line);
  // An event object (JSON mode only).
  void Event(const nlohmann::json& event);
  // An error: "veltaro-link: <port: >message" on standard error in text
  // mode, an "error" event with its step and exit code in JSON mode.
  void Error(const std::string& port, const std::string& step, const std::string& message,
             int exitCode);

  // ---- Upload progress ----
  // A line of progress for an adapter; returns its slot.
  int AddProgress(const std::string& label);
  // The upload in `slot` has `sent` of `total` bytes acknowledged.
  void Progress(int slot, std::uint32_t sent, std::uint32_t total);
  // Leaves the bars where they are; later output goes below them.
  void EndProgress();

 private:
  struct Slot {
    std::string label;
    ProgressState state;
    std::chrono::steady_clock::time_point start;
    bool started = false;
    int lastDecile = 0;
    int lastPercent = -1;
  };
  void PrintLocked(std::FILE* stream, const std::string& line);
  void DrawBarsLocked();

  const bool json_;
  const bool quiet_;
  const bool terminal_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
  int barsDrawn_ = 0;  // lines of bars on the terminal below the cursor's line
};

}  // namespace veltaro::cli
