/*
 * Maps feed paths to places in a set's folder, reads and writes whole files, and checks a folder
 * against its manifest in both directions: listed files must match, and unlisted entries are
 * refused. Writing and checking both place files through SetFilePath, so they agree on where each
 * belongs. The unique names serve folders that are filled before use, the store's incoming ones
 * and the scratch folder here.
 */
#include "feed/set_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include "base/file_name.h"
#include "base/text.h"
#include "update/image_file.h"

namespace veltaro::feed {

namespace fs = std::filesystem;

std::optional<fs::path> SetFilePath(const fs::path& folder, std::string_view path) {
  if (!IsFeedPath(path)) return std::nullopt;
  if (path == kCatalogueName) return folder / kCatalogueName;
  // The part after the first slash: "Firmware/a.bin" gives "a.bin", which is then placed in the
  // firmware folder.
  const std::string_view name = path.substr(path.find('/') + 1);
  return PlainFileInFolder(folder / kFirmwareFolder, ToUtf16(name));
}

std::optional<std::string> ReadWholeFile(const fs::path& path, std::uint64_t cap) {
  std::error_code code;
  // symlink_status describes the link itself; status would report the link's target and let it
  // through.
  const fs::file_status status = fs::symlink_status(path, code);
  if (code || !fs::is_regular_file(status)) return std::nullopt;
  std::string bytes;
  // Where size_t has 32 bits, a plain cast would wrap a 5 GiB cap to 1 GiB.
  const auto maxBytes = static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX));
  if (ReadImageFile(path, maxBytes, bytes) != ImageReadResult::kOk) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const fs::path& path, std::string_view bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed here so that a failed flush shows in the stream's state; the destructor would drop it.
  if (out) out.close();
  if (!out) {
    error = "cannot write " + PathText(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> CheckSetFolder(const fs::path& folder, const FeedManifest& manifest) {
  std::set<fs::path> listed;
  for (const FeedFile& file : manifest.files) {
    const std::optional<fs::path> path = SetFilePath(folder, file.path);
    if (!path) return file.path + " is no path a set may hold";
    listed.insert(*path);
    // The listed size is also the read cap, so an oversized file is refused by the read and a
    // short one by the comparison.
    const std::optional<std::string> bytes = ReadWholeFile(*path, file.size);
    if (!bytes || bytes->size() != file.size) return file.path + " is missing or not of its listed size";
    if (Sha256Of(*bytes) != file.sha256) return file.path + " does not match its SHA-256";
  }
  // Nothing else may lie there: the programs look up images by the
  // catalogue's names, so an unlisted image would be used unchecked.
  std::error_code code;
  // Whole paths are compared, so an unlisted source.txt inside the firmware folder is not excused.
  const std::set<fs::path> own = {folder / kManifestName, folder / kSignatureName, folder / kSourceName,
                                  folder / kFirmwareFolder};
  // Two levels are enough: a further subfolder is itself an unlisted entry and fails the check.
  for (const fs::path& where : {folder, folder / kFirmwareFolder}) {
    if (!fs::exists(where, code)) continue;
    for (fs::directory_iterator it(where, code), end; !code && it != end; it.increment(code)) {
      const fs::path& entry = it->path();
      if (!listed.contains(entry) && !own.contains(entry)) {
        return PathText(entry.filename()) + " lies in the set without being listed";
      }
    }
    // An error ends the loop just as the last entry does; without this a partly listed folder
    // would pass.
    if (code) return "cannot list " + PathText(where) + ": " + code.message();
  }
  return std::nullopt;
}

std::string UniqueName(std::string_view prefix) {
  static std::atomic<std::uint64_t> counter{0};
  std::random_device random;
  const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(prefix);
  // Shifts 60 down to 0 give 16 digits, leading zeros kept; the counter after them separates calls
  // within one program even if the random bits repeat.
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(bits >> shift) & 0xf];
  name += '-';
  name += std::to_string(counter++);
  return name;
}

ScratchFolder::ScratchFolder() {
  std::error_code code;
  const fs::path temp = fs::temp_directory_path(code);
  if (code) return;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const fs::path candidate = temp / UniqueName("veltaro-feed-");
    // True only when the folder was made by this call, so the destructor never removes one that
    // was already there.
    if (fs::create_directory(candidate, code)) {
      path_ = candidate;
      return;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace veltaro::feed
