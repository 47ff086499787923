// Where a firmware image lives and how its file is read: the thin layer
// between the uploads and the file system. The parsers in firmware_image.h
// never see a file name.
//
// FirmwareImagePath is the same on every platform (image_file.cpp); the
// other operations touch the OS and live in one file per platform
// (posix_image_file.cpp, win32_image_file.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/firmware_image.h"

namespace veltaro {

inline constexpr char16_t kEscImageExtension[] = u".eup";
inline constexpr char16_t kBoxImageExtension[] = u".xup";

// Most bytes an image file may have; a larger file is refused unread.
// A Program Box image decodes to at most kBoxImageCapacity bytes: twice as
// many hex digits, and one trailing line break (CR LF at most).
inline constexpr std::size_t kBoxImageFileCap = 2 * kBoxImageCapacity + 2;
// An ESC image is Intel-HEX text, one line of at most 255 characters per
// packet of at most 127 data bytes. 4 MiB of such text carries some 2 MiB
// of data, many times the flash of an ESC's controller, and still reads in
// a blink; anything larger is no ESC image.
inline constexpr std::size_t kEscImageFileCap = 4 * 1024 * 1024;

// exeDir / "Firmware" / (fileName + extension). Nothing when `fileName`,
// or the file's name with its extension, is not a plain file name
// (IsPlainFileName in base/file_name.h: no separator, drive, colon,
// control character, "..", trailing dot or space, or DOS device name), or
// when the joined path, lexically normalised, is not directly inside the
// Firmware folder: such a name is treated as a file that does not exist, so
// nothing outside the Firmware folder is ever read, on any platform.
// `exeDir` is taken as it is, byte for byte; the name, a catalogue text,
// goes in as UTF-8.
std::optional<std::filesystem::path> FirmwareImagePath(const std::filesystem::path& exeDir,
                                                       std::u16string_view fileName,
                                                       std::u16string_view extension);

// Whether anything (a file, a folder, a FIFO...) exists at the path.
bool ImageFileExists(const std::filesystem::path& path);

enum class ImageReadResult {
  kOk,
  kCannotOpen,  // missing, held by a writer, or unreadable
  kNotRegular,  // a folder, FIFO, device or socket: never read
  kTooLarge,    // more than maxBytes; nothing is kept
};

// Opens an existing regular file read-only without ever blocking (a FIFO
// does not hang the open), refuses it while another program holds it for
// writing, and reads it whole into `contents` when it has at most
// `maxBytes` bytes. `contents` is empty unless the result is kOk.
ImageReadResult ReadImageFile(const std::filesystem::path& path, std::size_t maxBytes,
                              std::string& contents);

}  // namespace veltaro
