// What the command-line tool asks of the platform: its command line as
// UTF-8, standard streams that stay standard, text written to a stream or a
// console, whether an output is a terminal and how wide, a stop request on
// Ctrl-C or a termination signal, and outputs whose loss never ends the
// process. One file per platform implements it.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltaro::cli {

// The command line as UTF-8 texts, the program's name first. On Windows it
// is read as UTF-16 from the system: the narrow argv is in the ANSI code
// page, which turns every character outside it into another one.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Called first thing: a standard stream that was closed when the program
// started is taken by a descriptor that refuses writes, so that no file the
// program opens later becomes its standard output, and writing to the
// closed stream fails as it should.
void GuardStandardStreams();

// Writes UTF-8 text to a console as the console's own text (Windows: as
// UTF-16); nothing when `stream` is no console (always so on Linux, where a
// terminal takes UTF-8 as it is). Otherwise 0, or an errno value.
std::optional<int> WriteConsoleText(std::FILE* stream, std::string_view text);

// Opens a file for writing, created or emptied; null with errno set. Never
// waits for a reader: a FIFO that no program reads fails at once (ENXIO)
// instead of blocking the open. Writes to the stream then wait as any
// write does.
std::FILE* OpenForWriting(const std::filesystem::path& path);

bool IsTerminal(std::FILE* stream);
// Columns of the terminal behind `stream`; 80 when it cannot be told.
int TerminalWidth(std::FILE* stream);

// The tool's stop flag: raised by Ctrl-C or a termination request. On
// Linux its handler is in place before main (posix_process_start.cpp: before
// any library's start-up code); main installs it again either way.
std::atomic<bool>& StopFlag();

// From now on Ctrl-C and a termination request (SIGINT, SIGTERM; on
// Windows the console's Ctrl-C, Ctrl-Break and close) set `flag` instead of
// ending the process, so that the tool can stop between packets and close
// the port; signals of these kinds that the parent left blocked are let
// through. Called first thing, before the command line is read.
void InstallStopHandler(std::atomic<bool>& flag);

// From now on the loss of an output does not end the process: a write to a
// pipe whose reader has gone fails with EPIPE (SIGPIPE ignored), and a
// terminal that hangs up (SIGHUP) leaves the tool running, its writes
// failing. The tool then reports the lost output when its work is done,
// so that an upload under way is never cut off by its output. Nothing to do
// on Windows, where neither ends a process.
void KeepRunningWithoutOutput();

// ---- The same on every platform (output.cpp) ----

// Writes `text` whole to `stream` and flushes it, through the console when
// it is one. 0, or the errno value of the failure.
int WriteText(std::FILE* stream, std::string_view text);

// A path from UTF-8 text and back: paths keep the name a user gave, on
// Windows through UTF-16, on Linux byte for byte.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace veltaro::cli
