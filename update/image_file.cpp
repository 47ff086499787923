#include "update/image_file.h"

#include <string>

#include "base/file_name.h"

namespace veltaro {
namespace {

constexpr char kFirmwareFolder[] = "Firmware";

}  // namespace

std::optional<std::filesystem::path> FirmwareImagePath(const std::filesystem::path& exeDir,
                                                       std::u16string_view fileName,
                                                       std::u16string_view extension) {
  // The catalogue's name on its own ("CON" would pass as "CON.eup" on no
  // platform either, but "Image." would as "Image..eup"), then the file's
  // name, checked again where it is joined to the folder.
  if (!IsPlainFileName(fileName)) return std::nullopt;
  std::u16string name(fileName);
  name += extension;
  return PlainFileInFolder(exeDir / kFirmwareFolder, name);
}

}  // namespace veltaro
