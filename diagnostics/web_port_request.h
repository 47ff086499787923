// Why the browser gave the page no port when it asked for one (Web Serial's
// requestPort), in words the user can act on. The browser page only.
#pragma once

#include <string>
#include <string_view>

namespace veltaro {

// Advice for a refused port request, by the name of the error the browser
// raised; one text for any other error.
std::string PortRequestAdvice(std::string_view errorName);

// The error names PortRequestAdvice has words of its own for:
// "NotFoundError" (the user chose none), "SecurityError" (the page may not
// use serial ports), "NotAllowedError" (no click came before the request).
inline constexpr const char* kPortRequestErrors[] = {"NotFoundError", "SecurityError",
                                                     "NotAllowedError"};

}  // namespace veltaro
