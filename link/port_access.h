// What to tell a user whose adapter port could not be opened.
#pragma once

#include <string>

namespace veltaro {

// One line, without a line break, that names the port (as the backend names
// it; a "COM:" prefix is left out) and says what the OS error `osError`
// means and what to do about it.
std::string PortAccessAdvice(const std::u16string& portName, int osError);

}  // namespace veltaro
