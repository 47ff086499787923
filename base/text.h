// UTF-16 is the system's text type (window texts, catalogue texts, paths);
// the operating system and the terminal speak UTF-8. These two convert.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veltaro {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

// A path as UTF-8, for messages: any name in any script, on every platform,
// without the narrow conversion that can throw on Windows.
std::string PathText(const std::filesystem::path& path);

}  // namespace veltaro
