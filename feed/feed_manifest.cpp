/*
 * Turns the text of feed.json into a checked FeedManifest and back, with the path, version and
 * hash helpers those checks rest on. ParseFeedManifest stops at the first fault, so a caller gets
 * either a whole manifest or a reason, not a half-filled one. Each file entry must pass IsFeedPath
 * before FileCap bounds its size, and ParseHash turns its digest into bytes that compare directly
 * with the result of Sha256Of. WriteFeedManifest goes the other way and checks nothing itself.
 */
#include "feed/feed_manifest.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/file_name.h"
#include "base/text.h"
#include "update/device_profile.h"

namespace veltaro::feed {
namespace {

using Json = nlohmann::json;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD" with a month 01..12 and a day 01..31.
bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // The length is settled above, so these eight indexes are in range; with the two dashes they
  // cover the whole text. The arithmetic below relies on all of them being digits: "2026-12-01"
  // gives month 1 * 10 + 2 = 12 and day 0 * 10 + 1 = 1.
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return false;
  }
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int day = (text[8] - '0') * 10 + (text[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Gives 0..15, or -1 for any other character. Both letter cases are accepted, although HexOf
// writes lower case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Sha256> ParseHash(std::string_view hex) {
  // 64 digits fill the 32 bytes exactly, which keeps the index 2 * i + 1 below at 63 or less.
  if (hex.size() != 64) return std::nullopt;
  Sha256 hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit of a pair is the high half: "a7" becomes 10 * 16 + 7 = 167.
    hash[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return hash;
}

ManifestParse Refuse(std::string fault) { return ManifestParse{std::nullopt, std::move(fault)}; }

// A JSON whole number that is not negative (JSON numbers written with a
// fraction or exponent are refused, whatever their value).
std::optional<std::uint64_t> UnsignedOf(const Json& value) {
  // The parser stores -1 as signed and 7.0 as floating point, so both fail here. So does a whole
  // number too large for 64 bits, which it stores as floating point.
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace

bool IsFeedPath(std::string_view path) {
  if (path == kCatalogueName) return true;
  const std::string_view prefix = "Firmware/";
  if (!path.starts_with(prefix)) return false;
  const std::string_view name = path.substr(prefix.size());
  const std::u16string name16 = ToUtf16(name);
  // Bytes that are not UTF-8 would reach the file system as something else.
  if (ToUtf8(name16) != name) return false;
  if (!IsPlainFileName(name16)) return false;
  return ProfileOfImage(name16) != nullptr;
}

// A path that is neither the catalogue nor an image of a known profile gets 0, which leaves room
// for an empty file at most. The parse holds the listed size against this cap, and the download
// uses it as its limit.
std::uint64_t FileCap(std::string_view path) {
  if (path == kCatalogueName) return kCatalogueCap;
  if (const DeviceProfile* profile = ProfileOfImage(ToUtf16(path))) return profile->imageFileCap;
  return 0;
}

// Gives -1, 0 or 1, comparing part by part from the left. For "1.2" and "1.10" the first parts are
// equal, then "2" is shorter than "10", so the result is -1.
std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
  auto split = [](std::string_view text) -> std::optional<std::vector<std::string_view>> {
    std::vector<std::string_view> parts;
    while (true) {
      const std::size_t dot = text.find('.');
      std::string_view part = text.substr(0, dot);
      // Refuses "", "1..2" and a dot at either end: after "1." the remaining text is empty, and so
      // is its next part.
      if (part.empty()) return std::nullopt;
      for (const char c : part) {
        if (!IsDigit(c)) return std::nullopt;
      }
      while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
      // The parts are views into the caller's text, not copies, so they must not outlive this
      // call.
      parts.push_back(part);
      if (dot == std::string_view::npos) return parts;
      text.remove_prefix(dot + 1);
    }
  };
  const auto left = split(a);
  const auto right = split(b);
  if (!left || !right) return std::nullopt;
  const std::size_t count = std::max(left->size(), right->size());
  for (std::size_t i = 0; i < count; ++i) {
    // A missing part counts as 0: "1.0" and "1.0.0" are the same version.
    const std::string_view x = i < left->size() ? (*left)[i] : "0";
    const std::string_view y = i < right->size() ? (*right)[i] : "0";
    // Without leading zeros a longer number is larger; equal lengths
    // compare as text. No number is too long to compare.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (const int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}

Sha256 Sha256Of(std::string_view bytes) {
  // Picks the fastest implementation for this processor, once.
  [[maybe_unused]] static const int ready = sodium_init();
  Sha256 hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hash;
}

std::string HexOf(const Sha256& hash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(hash.size() * 2);
  for (const std::uint8_t byte : hash) {
    // High half first, the order ParseHash reads: 167 gives 'a', then '7'.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

ManifestParse ParseFeedManifest(std::string_view json) {
  if (json.size() > kManifestCap) return Refuse("feed.json is larger than allowed");
  // No exceptions: malformed text, invalid UTF-8 included, is a discarded value.
  const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
  if (root.is_discarded()) return Refuse("feed.json is not JSON");
  if (!root.is_object()) return Refuse("feed.json is not a JSON object");

  // Null means the key is absent. The pointers lead into `root`, which is const and outlives every
  // use of them here.
  auto field = [&root](const char* name) -> const Json* {
    const auto it = root.find(name);
    return it == root.end() ? nullptr : &*it;
  };
  FeedManifest manifest;
  const Json* format = field("format");
  if (format == nullptr || !format->is_number_integer()) return Refuse("feed.json has no format number");
  // A whole number of the wrong value, such as 2 or -1, gets its own message that shows the value;
  // a missing or non-integer format was refused just above.
  if (!format->is_number_unsigned() || format->get<std::uint64_t>() != kManifestFormat) {
    return Refuse("feed.json is of another format (" + format->dump() + ")");
  }
  const Json* sequence = field("sequence");
  const std::optional<std::uint64_t> sequenceValue = sequence ? UnsignedOf(*sequence) : std::nullopt;
  if (!sequenceValue || *sequenceValue == 0) return Refuse("feed.json has no sequence above 0");
  manifest.sequence = *sequenceValue;

  const Json* published = field("published");
  if (published == nullptr || !published->is_string() || !IsDate(published->get_ref<const std::string&>())) {
    return Refuse("feed.json has no publication date (YYYY-MM-DD)");
  }
  manifest.published = published->get<std::string>();

  const Json* minimum = field("minimumProgramVersion");
  // The comparison with "0" serves only as a syntax test: its order is ignored, and nothing comes
  // back for text such as "1.x".
  if (minimum == nullptr || !minimum->is_string() ||
      !CompareVersions(minimum->get_ref<const std::string&>(), "0")) {
    return Refuse("feed.json has no minimum program version (digits and dots)");
  }
  manifest.minimumProgramVersion = minimum->get<std::string>();

  const Json* files = field("files");
  if (files == nullptr || !files->is_array()) return Refuse("feed.json has no list of files");
  // Checked before the loop, so the cap also bounds the work done per entry.
  if (files->size() > kMaxFiles) return Refuse("feed.json lists more files than allowed");
  std::set<std::string, std::less<>> seen;
  for (const Json& entry : *files) {
    if (!entry.is_object()) return Refuse("a file entry of feed.json is not an object");
    const auto path = entry.find("path");
    const auto size = entry.find("size");
    const auto hash = entry.find("sha256");
    if (path == entry.end() || !path->is_string()) return Refuse("a file entry of feed.json has no path");
    FeedFile file;
    file.path = path->get<std::string>();
    if (!IsFeedPath(file.path)) return Refuse("feed.json lists a path a set may not hold: " + path->dump());
    if (!seen.insert(file.path).second) return Refuse("feed.json lists " + file.path + " twice");
    const std::optional<std::uint64_t> sizeValue = size == entry.end() ? std::nullopt : UnsignedOf(*size);
    if (!sizeValue) return Refuse("feed.json gives no size for " + file.path);
    // A size equal to the cap still passes.
    if (*sizeValue > FileCap(file.path)) return Refuse("feed.json lists " + file.path + " larger than allowed");
    file.size = *sizeValue;
    const std::optional<Sha256> hashValue =
        hash == entry.end() || !hash->is_string() ? std::nullopt : ParseHash(hash->get_ref<const std::string&>());
    if (!hashValue) return Refuse("feed.json gives no SHA-256 (64 hex digits) for " + file.path);
    file.sha256 = *hashValue;
    manifest.files.push_back(std::move(file));
  }
  // Also catches an empty list. The feed check dereferences the catalogue's entry without a null
  // test and relies on this refusal.
  if (!seen.contains(std::string_view(kCatalogueName))) return Refuse("feed.json lists no ProductData.db");
  return ManifestParse{std::move(manifest), {}};
}

std::string WriteFeedManifest(const FeedManifest& manifest) {
  // The ordered type keeps the keys as inserted; plain Json would sort them by name. A signature
  // covers exact bytes, so a parsed manifest written out again need not match the signature of the
  // text it came from.
  nlohmann::ordered_json root;
  root["format"] = manifest.format;
  root["sequence"] = manifest.sequence;
  root["published"] = manifest.published;
  root["minimumProgramVersion"] = manifest.minimumProgramVersion;
  root["files"] = nlohmann::ordered_json::array();
  for (const FeedFile& file : manifest.files) {
    nlohmann::ordered_json entry;
    entry["path"] = file.path;
    entry["size"] = file.size;
    entry["sha256"] = HexOf(file.sha256);
    root["files"].push_back(std::move(entry));
  }
  return root.dump(2) + "\n";
}

}  // namespace veltaro::feed
