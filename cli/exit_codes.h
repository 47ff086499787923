// The command-line tool's exit codes, as --help and docs/command-line.md list
// them.
#pragma once

#include <string>

namespace veltaro::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitDeviceFailure = 1;  // the device or the line failed, or did not verify
inline constexpr int kExitUsage = 2;          // bad command line, unknown model
inline constexpr int kExitCatalogue = 3;      // catalogue missing or unreadable
inline constexpr int kExitImageRefused = 4;   // image malformed, missing, or not for this device
inline constexpr int kExitNoAdapter = 5;      // no adapter, not a serial device, port busy or denied
inline constexpr int kExitOutputFailed = 6;   // standard output or the trace file could not be written
inline constexpr int kExitNoFeed = 7;             // no feed address or no valid feed key
inline constexpr int kExitFeedUnreachable = 8;    // the feed could not be fetched
inline constexpr int kExitFeedRefused = 9;        // signature, size, hash, path, check, older set
inline constexpr int kExitFeedNeedsNewerProgram = 10;  // the newer set needs a newer program
inline constexpr int kExitFeedInstallFailed = 11; // the set could not be stored
inline constexpr int kExitInterrupted = 130;  // Ctrl-C or a termination request

struct ExitCodeRow {
  int code;
  const char* meaning;
};

// Every exit code with its meaning, in the order --help lists them.
inline constexpr ExitCodeRow kExitCodeRows[] = {
    {kExitDone, "done"},
    {kExitDeviceFailure, "device or link failure, or the update did not verify"},
    {kExitUsage, "usage error (bad arguments, unknown model, a port given twice)"},
    {kExitCatalogue, "catalogue ProductData.db missing or unreadable"},
    {kExitImageRefused, "image refused (malformed, too large, missing, not listed for the device)"},
    {kExitNoAdapter, "no adapter, not a serial device, or the port is busy or denied"},
    {kExitOutputFailed, "standard output or the trace file could not be written"},
    {kExitNoFeed, "no feed configured (no address, or no valid public key)"},
    {kExitFeedUnreachable,
     "feed could not be fetched (server down, timeout, HTTP error, TLS, redirect to http)"},
    {kExitFeedRefused,
     "feed refused (signature, other key, size, hash, path, catalogue or image check, "
     "an older set)"},
    {kExitFeedNeedsNewerProgram, "the feed's newer set needs a newer veltaro-link"},
    {kExitFeedInstallFailed, "the downloaded set could not be stored (disk full, not writable)"},
    {kExitInterrupted, "stopped by Ctrl-C or SIGTERM"},
};

// "Exit codes:" and one line per row, for --help.
inline std::string ExitCodeHelp() {
  std::string text = "Exit codes:\n";
  for (const ExitCodeRow& row : kExitCodeRows) {
    std::string code = std::to_string(row.code);
    code.resize(5, ' ');
    text += "  " + code + row.meaning + "\n";
  }
  return text;
}

}  // namespace veltaro::cli
