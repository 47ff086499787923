// What the command-line tool asks of the platform: whether an output is a
// terminal and how wide, and a stop request on Ctrl-C or a termination
// signal. One file per platform implements it.
#pragma once

#include <atomic>
#include <cstdio>

namespace veltaro::cli {

bool IsTerminal(std::FILE* stream);
// Columns of the terminal behind `stream`; 80 when it cannot be told.
int TerminalWidth(std::FILE* stream);

// From now on Ctrl-C and a termination request set `flag` instead of ending
// the process, so that the tool can stop between packets and close the port.
void InstallStopHandler(std::atomic<bool>& flag);

}  // namespace veltaro::cli
