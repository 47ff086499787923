// Where a firmware image lives and how its file is read: the thin layer
// between the uploads and the file system. The parsers in firmware_image.h
// never see a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltaro {

inline constexpr char16_t kEscImageExtension[] = u".eup";
inline constexpr char16_t kBoxImageExtension[] = u".xup";

// exeDir + "Firmware/" + fileName + extension, as a path the OS takes.
// `exeDir` ends with the path separator. Nothing when `fileName` is not a
// plain file name (empty, ".", "..", or holding '/', '\\' or NUL): such a
// name is treated as a file that does not exist, so nothing outside the
// Firmware folder is ever read.
std::optional<std::string> FirmwareImagePath(std::u16string_view exeDir,
                                             std::u16string_view fileName,
                                             std::u16string_view extension);

bool ImageFileExists(const std::string& path);

enum class ImageReadResult {
  kOk,
  kCannotOpen,  // missing, held by a writer, or unreadable (a folder, say)
};

// Opens an existing file read-only, refuses it while another program holds
// it for writing, and reads it whole into `contents`.
ImageReadResult ReadImageFile(const std::string& path, std::string& contents);

}  // namespace veltaro
