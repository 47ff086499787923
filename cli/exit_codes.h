// The command-line tool's exit codes, as --help and the README list them.
#pragma once

namespace veltaro::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitDeviceFailure = 1;  // the device or the line failed, or did not verify
inline constexpr int kExitUsage = 2;          // bad command line, unknown model
inline constexpr int kExitCatalogue = 3;      // catalogue missing or unreadable
inline constexpr int kExitImageRefused = 4;   // image malformed, missing, or not for this device
inline constexpr int kExitNoAdapter = 5;      // no adapter, not a serial device, port busy or denied
inline constexpr int kExitInterrupted = 130;  // Ctrl-C or a termination request

inline constexpr char kExitCodeHelp[] =
    "Exit codes:\n"
    "  0    done\n"
    "  1    device or link failure, or the update did not verify\n"
    "  2    usage error (bad arguments, unknown model)\n"
    "  3    catalogue ProductData.db missing or unreadable\n"
    "  4    image refused (malformed, missing, not listed for the device)\n"
    "  5    no adapter, not a serial device, or the port is busy or denied\n"
    "  130  stopped by Ctrl-C or SIGTERM\n";

}  // namespace veltaro::cli
