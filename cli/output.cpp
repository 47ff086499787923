/*
 * Turns results, notes, events, errors and upload progress into writes on the standard streams.
 * The printing methods choose by mode whether and where a text goes, then take mutex_ and call the
 * helpers ending in Locked, which rely on the caller holding it. WriteText does the writing, and
 * its first failure on standard output stays in stdoutError_ for Close, which comes last. Slots
 * run from AddProgress through Progress to EndProgress; barsDrawn_ tells the next write how many
 * lines to climb.
 */
#include "cli/output.h"

#include <cerrno>

#include "cli/terminal.h"

namespace veltaro::cli {

int WriteText(std::FILE* stream, std::string_view text) {
  if (const std::optional<int> console = WriteConsoleText(stream, text)) return *console;
  // A failing stdio call need not set errno, so a stale value is cleared first and EIO fills in
  // when none is set.
  errno = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
    return errno != 0 ? errno : EIO;
  }
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

Output::Output(bool json, bool quiet)
    : json_(json), quiet_(quiet), terminal_(!json && IsTerminal(stdout)) {}

void Output::WriteLocked(std::FILE* stream, const std::string& text) {
  const int error = WriteText(stream, text);
  // Standard error has nowhere to report its own failure.
  if (error != 0 && stream == stdout && stdoutError_ == 0) stdoutError_ = error;
}

void Output::PrintLocked(std::FILE* stream, const std::string& line) {
  // Text printed while bars are shown goes above them: clear the bars,
  // print, draw them again.
  if (barsDrawn_ > 0 && stream == stdout) {
    // Two bars drawn give ESC[2A, which climbs two lines, and ESC[J erases from there down. The
    // count is read before BarsLocked replaces it with the number of slots, which AddProgress may
    // have raised.
    const std::string clear = "\033[" + std::to_string(barsDrawn_) + "A\r\033[J";
    barsDrawn_ = 0;
    WriteLocked(stdout, clear + line + "\n" + BarsLocked());
    return;
  }
  WriteLocked(stream, line + "\n");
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

void Output::EventLocked(const nlohmann::json& event) {
  // Texts that are not UTF-8 (a Linux file or port name) get U+FFFD in
  // their place, so that every line stays valid JSON.
  WriteLocked(stdout, event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void Output::Event(const nlohmann::json& event) {
  if (!json_) return;
  std::lock_guard lock(mutex_);
  EventLocked(event);
}

void Output::Error(const std::string& port, const std::string& step, const std::string& message,
                   int exitCode) {
  if (json_) {
    nlohmann::json event = {{"event", "error"}, {"step", step}, {"message", message},
                            {"exit_code", exitCode}};
    if (!port.empty()) event["port"] = port;
    // Event locks mutex_ itself, and one thread cannot take a std::mutex twice, so this branch
    // returns before the lock below.
    Event(event);
    return;
  }
  std::lock_guard lock(mutex_);
  PrintLocked(stderr, "veltaro-link: " + (port.empty() ? "" : port + ": ") + message);
}

void Output::Text(const std::string& text) {
  std::lock_guard lock(mutex_);
  WriteLocked(json_ ? stderr : stdout, text);
}

int Output::AddProgress(const std::string& label) {
  std::lock_guard lock(mutex_);
  // A lastPercent of -1 lets a first report of 0 percent through; a lastDecile of 0 holds plain
  // lines back until 10 percent.
  slots_.push_back({label, {}, {}, false, 0, -1});
  return static_cast<int>(slots_.size()) - 1;
}

void Output::Progress(int slot, std::uint32_t sent, std::uint32_t total) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  const auto now = std::chrono::steady_clock::now();
  if (!s.started) {
    s.started = true;
    s.start = now;
  }
  // Stored before the percent check, so a redraw set off by another slot shows these bytes too.
  s.state = {sent, total,
             std::chrono::duration_cast<std::chrono::milliseconds>(now - s.start).count()};
  const int percent = total == 0 ? 0 : static_cast<int>(std::uint64_t{sent} * 100 / total);
  if (percent == s.lastPercent) return;  // one update per whole percent is plenty
  s.lastPercent = percent;

  if (json_) {
    EventLocked({{"event", "progress"},   {"port", s.label},
                 {"sent", sent},           {"total", total},
                 {"percent", percent},     {"elapsed_ms", s.state.elapsedMs},
                 {"rate_bps", static_cast<std::int64_t>(ProgressRate(s.state))}});
    return;
  }
  if (terminal_) {
    // The first draw must not move up: terminals commonly take ESC[0A as one line.
    std::string text = barsDrawn_ > 0 ? "\033[" + std::to_string(barsDrawn_) + "A" : "";
    WriteLocked(stdout, text + BarsLocked());
    return;
  }
  const int decile = ProgressDecile(s.state);
  if (decile <= s.lastDecile) return;
  s.lastDecile = decile;
  WriteLocked(stdout, FormatPlainProgress(s.label, s.state) + "\n");
}

std::string Output::BarsLocked() {
  // One column stays free so that a full line does not wrap; a wrapped bar would take two rows and
  // the climb by barsDrawn_ would fall short.
  const int width = TerminalWidth(stdout) - 1;
  std::string text;
  for (const Slot& s : slots_) {
    text += "\r\033[K" + FormatProgressLine(s.label, s.state, width) + "\n";
  }
  barsDrawn_ = static_cast<int>(slots_.size());
  return text;
}

void Output::EndProgress() {
  std::lock_guard lock(mutex_);
  barsDrawn_ = 0;
  // Slot numbers start at 0 again, so those handed out earlier no longer hold.
  slots_.clear();
}

int Output::Close() {
  std::lock_guard lock(mutex_);
  errno = 0;
  if (std::fflush(stdout) != 0 && stdoutError_ == 0) stdoutError_ = errno != 0 ? errno : EIO;
  // A stream that was closed from the start and never written to is no
  // failure; anything else that does not close is.
  if (std::fclose(stdout) != 0 && stdoutError_ == 0 && errno != EBADF) {
    stdoutError_ = errno != 0 ? errno : EIO;
  }
  return stdoutError_;
}

}  // namespace veltaro::cli
