#pragma once

#include <filesystem>
#include <string>

namespace veltaro {

// The folder of the running executable, where the catalogue and the
// Firmware folder live, exactly as the OS names it (on Linux any bytes, not
// only UTF-8); empty when it cannot be found.
std::filesystem::path ExecutableDirectory();

// The running executable's file name without its extension.
std::u16string ExecutableName();

}  // namespace veltaro
