// UTF-16 is the system's text type (window texts, catalogue texts, paths);
// the operating system and the terminal speak UTF-8. These two convert.
#pragma once

#include <string>
#include <string_view>

namespace veltaro {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

}  // namespace veltaro
