// The files of a set on disk, as the store and the checks before an
// install read and write them. Internal to the feed library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "feed/feed_manifest.h"

namespace veltaro::feed {

// Names a set's folder holds besides the listed files.
inline constexpr char kSourceName[] = "source.txt";

// Where the file of feed path `path` lies in a set's folder; nothing for a
// path that is no feed path (IsFeedPath) or whose name is no plain file
// name (base/file_name.h).
std::optional<std::filesystem::path> SetFilePath(const std::filesystem::path& folder, std::string_view path);

// The whole content of the regular file at `path` (not a link, not a
// folder or device), when it is no larger than `cap`: the image reader's
// rules (update/image_file.h), and a link is never followed.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::uint64_t cap);

// Writes `bytes` as the whole file at `path`; false with the system's
// words in `error` when that fails.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// Writes the listed files of `manifest` from `files` (by feed path) into
// `folder`, which exists; false with the reason in `error`.
template <typename Files>
bool WriteSetFiles(const std::filesystem::path& folder, const FeedManifest& manifest, const Files& files,
                   std::string& error);

// Whether `folder` holds exactly the files `manifest` lists, each with its
// size and SHA-256, besides feed.json, its signature and source.txt:
// nothing when it does, else what is wrong.
std::optional<std::string> CheckSetFolder(const std::filesystem::path& folder, const FeedManifest& manifest);

// A name no other folder made by this or another program has: `prefix`
// followed by random hex digits and a counter.
std::string UniqueName(std::string_view prefix);

// A folder of the system's temporary folder, removed with everything in it
// when the object goes; empty() when none could be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return path_.empty(); }

 private:
  std::filesystem::path path_;
};

template <typename Files>
bool WriteSetFiles(const std::filesystem::path& folder, const FeedManifest& manifest, const Files& files,
                   std::string& error) {
  std::error_code code;
  for (const FeedFile& file : manifest.files) {
    const auto found = files.find(file.path);
    const std::optional<std::filesystem::path> target = SetFilePath(folder, file.path);
    if (found == files.end() || !target) {
      error = "the set has no " + file.path;
      return false;
    }
    std::filesystem::create_directories(target->parent_path(), code);
    if (code) {
      error = "cannot make " + PathText(target->parent_path()) + ": " + code.message();
      return false;
    }
    if (!WriteWholeFile(*target, found->second, error)) return false;
  }
  return true;
}

}  // namespace veltaro::feed
