// Names that become paths. A name that comes from outside the program (a
// catalogue row's FileName, an entry of a download feed) is trusted only as
// a plain file name inside a folder the program chose: one rule, the same
// on every platform, so that a name that reads a file on one platform never
// reads another file, or a device, on the other.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltaro {

// Whether `name` names one file inside a folder, and only that, on every
// platform. It must be:
// - not empty, not "." or "..";
// - without a separator of either kind ('/', '\\') and without a colon, so
//   no drive ("C:outside") and no alternate data stream ("a:b");
// - without the characters Windows reserves in names (< > " | ? *);
// - without NUL or any other control character (U+0000 to U+001F, U+007F to
//   U+009F) and without an unpaired surrogate, so that it reaches the file
//   system as it reads;
// - without a trailing dot or space (Windows drops them: "a." opens "a");
// - no reserved DOS device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
//   COM0 to COM9 and LPT0 to LPT9 (also with the superscript digits ¹ ² ³),
//   in any case, alone or before an extension ("NUL.txt", "com1.tar.gz",
//   "Aux .eup"), which Windows opens as the device.
bool IsPlainFileName(std::u16string_view name);

// Whether `path` names an entry directly inside `folder`, both taken
// lexically normalised ("a/./b" is "a/b", "a/x/../b" is "a/b"); the file
// system is not asked. A path that leaves the folder ("../x"), names the
// folder itself, lies deeper, or has another root ("C:x" on Windows) is not.
bool IsDirectlyInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// folder / name, when `name` is a plain file name and the joined path is
// directly inside `folder` (checked on the joined path, as the system will
// be handed it). Nothing otherwise: such a name is treated as a file that
// does not exist. The folder is taken as it is, byte for byte; the name
// goes in as UTF-8, which every platform's path takes.
std::optional<std::filesystem::path> PlainFileInFolder(const std::filesystem::path& folder,
                                                       std::u16string_view name);

}  // namespace veltaro
