// feed.json: what a release feed offers. A feed is a folder of static files
// on an HTTPS host: feed.json, its minisign signature feed.json.minisig,
// ProductData.db and the images under Firmware/. feed.json names every
// other file with its size and SHA-256, so that once its signature checks
// out, every byte of the set is vouched for by the maker's key.
//
//   {
//     "format": 1,
//     "sequence": 7,                      // only ever grows
//     "published": "2026-12-01",
//     "minimumProgramVersion": "1.0",     // the lowest PC Link it suits
//     "files": [
//       {"path": "ProductData.db", "size": 28672, "sha256": "<64 hex digits>"},
//       {"path": "Firmware/Tempest60A_V1_1.eup", "size": 90210, "sha256": "..."}
//     ]
//   }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltaro::feed {

inline constexpr int kManifestFormat = 1;
inline constexpr char kManifestName[] = "feed.json";
inline constexpr char kSignatureName[] = "feed.json.minisig";
inline constexpr char kCatalogueName[] = "ProductData.db";
inline constexpr char kFirmwareFolder[] = "Firmware";

// Caps on what is fetched; anything larger is refused before it is kept.
inline constexpr std::uint64_t kManifestCap = 1u << 20;         // feed.json
inline constexpr std::uint64_t kSignatureCap = 4096;            // feed.json.minisig
inline constexpr std::uint64_t kCatalogueCap = 64u << 20;       // ProductData.db
inline constexpr std::size_t kMaxFiles = 4096;

using Sha256 = std::array<std::uint8_t, 32>;

struct FeedFile {
  std::string path;  // "ProductData.db" or "Firmware/<plain file name>.eup|.xup"
  std::uint64_t size = 0;
  Sha256 sha256{};
};

struct FeedManifest {
  int format = kManifestFormat;
  std::uint64_t sequence = 0;
  std::string published;
  std::string minimumProgramVersion;
  std::vector<FeedFile> files;  // in the order feed.json lists them
};

struct ManifestParse {
  std::optional<FeedManifest> manifest;
  std::string fault;  // why it was refused, in words; empty when parsed
};

// Parses feed.json. Refused: not JSON, another format, a field missing or
// of the wrong type, a sequence of 0, a path that IsFeedPath refuses, a
// path listed twice, a size over the file's cap, a hash that is not 64 hex
// digits, no ProductData.db, more than kMaxFiles files.
ManifestParse ParseFeedManifest(std::string_view json);

// The manifest as feed.json text (the release step's writer, and tests').
std::string WriteFeedManifest(const FeedManifest& manifest);

// Whether `path` is one a set may hold: exactly "ProductData.db", or
// "Firmware/" followed by a plain file name (base/file_name.h) ending in
// ".eup" or ".xup". Nothing else: no "..", no absolute path, no backslash,
// no deeper folder.
bool IsFeedPath(std::string_view path);

// The cap for a file of the set at `path` (the catalogue's, or the image
// profile's file cap).
std::uint64_t FileCap(std::string_view path);

// Compares dotted version numbers ("1.0" < "1.0.1" < "1.2" < "1.10");
// nothing when either is not digits and dots.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

// SHA-256 of `bytes`, and as 64 lower-case hex digits.
Sha256 Sha256Of(std::string_view bytes);
std::string HexOf(const Sha256& hash);

}  // namespace veltaro::feed
