// Words for operating-system errors, for the window and the command-line tool.
#pragma once

#include <string>

namespace veltaro {

// The system's text of an error code of the platform (errno on Linux,
// GetLastError on Windows).
std::string OsErrorText(int error);

}  // namespace veltaro
