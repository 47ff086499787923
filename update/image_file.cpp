#include "update/image_file.h"

#include "base/text.h"

namespace veltaro {
namespace {

constexpr char kFirmwareFolder[] = "Firmware";

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> FirmwareImagePath(const std::filesystem::path& exeDir,
                                                       std::u16string_view fileName,
                                                       std::u16string_view extension) {
  if (!IsPlainFileName(fileName)) return std::nullopt;
  std::u16string name(fileName);
  name += extension;
  // Through UTF-8 as char8_t, which every platform's path takes as UTF-8
  // (an unpaired surrogate becomes U+FFFD instead of throwing).
  const std::string utf8 = ToUtf8(name);
  return exeDir / kFirmwareFolder / std::u8string(utf8.begin(), utf8.end());
}

}  // namespace veltaro
