#include "base/file_name.h"

#include <string>
#include <vector>

#include "base/text.h"

namespace veltaro {
namespace {

constexpr std::u16string_view kReservedCharacters = u"/\\:<>\"|?*";

// Names Windows opens as a device in every folder, with any extension.
constexpr std::u16string_view kDeviceNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
// COM and LPT followed by one digit, the superscripts ¹ ² ³ counting as digits.
constexpr std::u16string_view kNumberedDeviceNames[] = {u"COM", u"LPT"};
constexpr std::u16string_view kDeviceDigits = u"0123456789\u00B9\u00B2\u00B3";

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Windows takes the part before the first dot, less trailing spaces, as the
// device's name: "NUL", "nul.txt" and "NUL .tar.gz" all open NUL.
bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (const std::u16string_view device : kDeviceNames) {
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  }
  if (stem.size() != 4 || kDeviceDigits.find(stem[3]) == std::u16string_view::npos) return false;
  for (const std::u16string_view device : kNumberedDeviceNames) {
    if (EqualsIgnoringAsciiCase(stem.substr(0, 3), device)) return true;
  }
  return false;
}

// The path's elements that name something: no empty element (a trailing
// separator) and no "." (what lexically_normal leaves of "./").
std::vector<std::filesystem::path> Elements(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> elements;
  for (const std::filesystem::path& element : path.lexically_normal()) {
    if (!element.empty() && element != ".") elements.push_back(element);
  }
  return elements;
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsControl(c) || kReservedCharacters.find(c) != std::u16string_view::npos) return false;
    if (IsHighSurrogate(c)) {
      if (i + 1 == name.size() || !IsLowSurrogate(name[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(c)) {
      return false;
    }
  }
  if (name.back() == u'.' || name.back() == u' ') return false;
  return !IsDeviceName(name);
}

bool IsDirectlyInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::vector<std::filesystem::path> inner = Elements(path);
  const std::vector<std::filesystem::path> outer = Elements(folder);
  if (inner.size() != outer.size() + 1) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return inner.back() != "..";
}

std::optional<std::filesystem::path> PlainFileInFolder(const std::filesystem::path& folder,
                                                       std::u16string_view name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  // Through UTF-8 as char8_t, which every platform's path takes as UTF-8.
  const std::string utf8 = ToUtf8(name);
  std::filesystem::path path = folder / std::u8string(utf8.begin(), utf8.end());
  if (!IsDirectlyInside(path, folder)) return std::nullopt;
  return path;
}

}  // namespace veltaro
