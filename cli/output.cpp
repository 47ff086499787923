#include "cli/output.h"

#include "cli/terminal.h"

namespace veltaro::cli {

Output::Output(bool json, bool quiet)
    : json_(json), quiet_(quiet), terminal_(!json && IsTerminal(stdout)) {}

void Output::PrintLocked(std::FILE* stream, const std::string& line) {
  // Text printed while bars are shown goes above them: clear the bars,
  // print, draw them again.
  const bool bars = barsDrawn_ > 0 && stream == stdout;
  if (bars) std::fprintf(stdout, "\033[%dA\r\033[J", barsDrawn_);
  if (barsDrawn_ > 0 && stream == stderr) std::fflush(stdout);
  std::fprintf(stream, "%s\n", line.c_str());
  if (bars) {
    barsDrawn_ = 0;
    DrawBarsLocked();
  }
  std::fflush(stream);
}

void Output::Result(const std::string& line) {
  if (json_) return;
  std::lock_guard lock(mutex_);
  PrintLocked(stdout, line);
}

void Output::Info(const std::string& line) {
  if (json_ || quiet_) return;
  std::lock_guard lock(mutex_);
  PrintLocked(stdout, line);
}

void Output::Event(const nlohmann::json& event) {
  if (!json_) return;
  const std::string text = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

void Output::Error(const std::string& port, const std::string& step, const std::string& message,
                   int exitCode) {
  if (json_) {
    nlohmann::json event = {{"event", "error"}, {"step", step}, {"message", message},
                            {"exit_code", exitCode}};
    if (!port.empty()) event["port"] = port;
    Event(event);
    return;
  }
  std::lock_guard lock(mutex_);
  PrintLocked(stderr, "veltaro-link: " + (port.empty() ? "" : port + ": ") + message);
}

int Output::AddProgress(const std::string& label) {
  std::lock_guard lock(mutex_);
  slots_.push_back({label, {}, {}, false, 0, -1});
  return static_cast<int>(slots_.size()) - 1;
}

void Output::Progress(int slot, std::uint32_t sent, std::uint32_t total) {
  std::lock_guard lock(mutex_);
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  const auto now = std::chrono::steady_clock::now();
  if (!s.started) {
    s.started = true;
    s.start = now;
  }
  s.state = {sent, total,
             std::chrono::duration_cast<std::chrono::milliseconds>(now - s.start).count()};
  const int percent = total == 0 ? 0 : static_cast<int>(std::uint64_t{sent} * 100 / total);
  if (percent == s.lastPercent) return;  // one update per whole percent is plenty
  s.lastPercent = percent;

  if (json_) {
    nlohmann::json event = {{"event", "progress"},   {"port", s.label},
                            {"sent", sent},           {"total", total},
                            {"percent", percent},     {"elapsed_ms", s.state.elapsedMs},
                            {"rate_bps", static_cast<std::int64_t>(ProgressRate(s.state))}};
    const std::string text = event.dump();
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
    return;
  }
  if (quiet_) return;
  if (terminal_) {
    DrawBarsLocked();
    return;
  }
  const int decile = ProgressDecile(s.state);
  if (decile <= s.lastDecile) return;
  s.lastDecile = decile;
  std::fprintf(stdout, "%s\n", FormatPlainProgress(s.label, s.state).c_str());
  std::fflush(stdout);
}

void Output::DrawBarsLocked() {
  const int width = TerminalWidth(stdout) - 1;
  if (barsDrawn_ > 0) std::fprintf(stdout, "\033[%dA", barsDrawn_);
  for (const Slot& s : slots_) {
    std::fprintf(stdout, "\r\033[K%s\n", FormatProgressLine(s.label, s.state, width).c_str());
  }
  barsDrawn_ = static_cast<int>(slots_.size());
  std::fflush(stdout);
}

void Output::EndProgress() {
  std::lock_guard lock(mutex_);
  barsDrawn_ = 0;
  slots_.clear();
}

}  // namespace veltaro::cli
