// ParseFeedManifest over any bytes: it never crashes, what it accepts keeps
// the rules a set relies on (feed paths only, each once, within its cap,
// the catalogue listed, a sequence above 0), and what it accepts, written
// back by WriteFeedManifest, reads back the same.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "feed/feed_manifest.h"
#include "fuzz/fuzz_check.h"

using namespace veltaro::feed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ManifestParse parse = ParseFeedManifest(text);
  FUZZ_CHECK(parse.manifest.has_value() == parse.fault.empty());
  if (!parse.manifest) return 0;
  const FeedManifest& manifest = *parse.manifest;
  FUZZ_CHECK(manifest.format == kManifestFormat);
  FUZZ_CHECK(manifest.sequence > 0);
  FUZZ_CHECK(manifest.files.size() <= kMaxFiles);
  FUZZ_CHECK(CompareVersions(manifest.minimumProgramVersion, "0").has_value());
  std::set<std::string> paths;
  for (const FeedFile& file : manifest.files) {
    FUZZ_CHECK(IsFeedPath(file.path));
    // The catalogue, or one name directly inside Firmware/ that is neither
    // "." nor ".." and holds no backslash.
    const std::string_view name = std::string_view(file.path).substr(file.path.find('/') + 1);
    FUZZ_CHECK(file.path == kCatalogueName || (file.path.starts_with("Firmware/") &&
                                               name.find('/') == std::string_view::npos && name != "." &&
                                               name != ".." && name.find('\\') == std::string_view::npos));
    FUZZ_CHECK(file.size <= FileCap(file.path));
    FUZZ_CHECK(paths.insert(file.path).second);
  }
  FUZZ_CHECK(paths.contains(kCatalogueName));

  const ManifestParse again = ParseFeedManifest(WriteFeedManifest(manifest));
  FUZZ_CHECK(again.manifest.has_value());
  FUZZ_CHECK(again.manifest->sequence == manifest.sequence);
  FUZZ_CHECK(again.manifest->published == manifest.published);
  FUZZ_CHECK(again.manifest->minimumProgramVersion == manifest.minimumProgramVersion);
  FUZZ_CHECK(again.manifest->files.size() == manifest.files.size());
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    FUZZ_CHECK(again.manifest->files[i].path == manifest.files[i].path);
    FUZZ_CHECK(again.manifest->files[i].size == manifest.files[i].size);
    FUZZ_CHECK(again.manifest->files[i].sha256 == manifest.files[i].sha256);
  }
  return 0;
}
