// What the fuzz targets share: a check that ends the run with a message
// libFuzzer reports as a crash (with the input that caused it), and the
// reference decoders the parsers are compared against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace veltaro::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: cross-check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace veltaro::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::veltaro::fuzz::Fail(#condition, __FILE__, __LINE__))

namespace veltaro::fuzz {

// The file's bytes as text mode reads them: each CR LF pair becomes LF, a
// lone CR stays.
inline std::string TextMode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// Upper-case hex of one byte, as the images write it.
inline std::string Hex(std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

inline bool IsImageHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace veltaro::fuzz
