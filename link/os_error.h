// Words for operating-system errors, for the window and the command-line tool.
#pragma once

#include <string>

namespace veltaro {

// The system's text of an error code of the platform (errno on Linux,
// GetLastError on Windows).
std::string OsErrorText(int error);

// A sentence that tells the user how to get at a serial port that could
// not be opened for `error`, or empty when there is nothing useful to say.
std::string PortOpenAdvice(int error);

}  // namespace veltaro
