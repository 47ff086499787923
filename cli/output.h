// Everything the command-line tool shows goes through here: text lines or
// one JSON object per line on standard output, errors on standard error,
// and the progress of one or more uploads (a redrawn bar per adapter on a
// terminal, a plain line every tenth of the way elsewhere, JSON events).
// Every write to standard output is checked: the first failure is kept and
// the tool ends with it (Close). Safe to call from the adapters' threads.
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
  // Text as it is: on standard output, or on standard error in JSON mode,
  // which keeps standard output for JSON (the --help text).
  void Text(const std::string& text);

  // ---- Upload progress (none with -q, in either mode) ----
  // A line of progress for an adapter; returns its slot.
  int AddProgress(const std::string& label);
  // The upload in `slot` has `sent` of `total` bytes acknowledged.
  void Progress(int slot, std::uint32_t sent, std::uint32_t total);
  // Leaves the bars where they are; later output goes below them.
  void EndProgress();

  // Flushes and closes standard output. Returns 0 when every write to it
  // went through, else the errno value of the first that did not.
  int Close();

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
  void WriteLocked(std::FILE* stream, const std::string& text);
  void EventLocked(const nlohmann::json& event);
  std::string BarsLocked();

  const bool json_;
  const bool quiet_;
  const bool terminal_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
  int barsDrawn_ = 0;  // lines of bars on the terminal below the cursor's line
  int stdoutError_ = 0;
};

}  // namespace veltaro::cli
