// `veltaro-link feed check|update|status`: the signed release feed on the
// command line, in text and as --json events, with the tool's exit codes.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "cli/output.h"

namespace veltaro::cli {

struct FeedCommandOptions {
  std::string command;  // "check", "update" or "status"
  std::string url;      // --url; empty: the setting's
  bool urlGiven = false;
};

// Runs one feed command against the program's shipped folder `shippedFolder`.
// Returns the exit code, after reporting.
int RunFeedCommand(const FeedCommandOptions& options, const std::filesystem::path& shippedFolder,
                   Output& output, const std::atomic<bool>& stop);

}  // namespace veltaro::cli
