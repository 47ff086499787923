// What the catalogue asks of the file system before SQLite opens the file:
// whether it is a regular file, and how its path reads inside a "file:" URI.
// One file per platform implements the two operations
// (posix_database_file.cpp, win32_database_file.cpp); the conversion of a
// Windows path's text is shared, so that every platform's tests check it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veltaro {

// True when `path` names a regular file (through links). A folder, a FIFO,
// a device or a socket is never handed to SQLite: opening a FIFO would wait
// for a writer for ever.
bool IsRegularDatabaseFile(const std::filesystem::path& path);

// The absolute form of `path` as the path part of a "file:" URI, before
// percent-encoding: '/' between the parts, starting with '/'. On Linux the
// path's bytes as they are; on Windows the full path name the system makes
// of it (a share and the \\?\ forms stay what they are), as
// WindowsUriPath in UTF-8 (an unpaired surrogate as U+FFFD).
std::string DatabaseUriPath(const std::filesystem::path& path);

// A Windows path's text as a URI path:
//   C:\x\ProductData.db                 -> /C:/x/ProductData.db
//   \\server\share\x                    -> //server/share/x
//   \\?\C:\x   (or \??\C:\x)            -> /C:/x
//   \\?\UNC\server\share\x              -> //server/share/x
//   x\y        (relative)               -> x/y
// '/' and '\' both separate parts; every other unit stays as it is.
std::u16string WindowsUriPath(std::u16string_view windowsPath);

}  // namespace veltaro
