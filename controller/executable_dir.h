#pragma once

#include <string>

namespace veltaro {

// The directory of the running executable with a trailing '/', where the
// catalogue and the Firmware folder live; empty when it cannot be found.
std::u16string ExecutableDirectory();

// The running executable's file name without its extension.
std::u16string ExecutableName();

}  // namespace veltaro
