/*
 * Parses sample firmware images back into their data records, so that tests can judge a writer by
 * rules coded separately from it. Both readers turn hex text into bytes through one strict
 * decoder, then walk the records in order and stop at the first rule broken. A reading that passes
 * holds each record's data apart, which the version tag search relies on to tell a tag inside one
 * record from one split across two.
 */
#include "tests/catalogue/image_check.h"

#include <algorithm>

namespace veltaro::testing {
namespace {

constexpr std::string_view kTag = "VLTRFWID";

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is refused like any other character
}

// Appends to `bytes` as it goes, so after a failure the vector may hold the pairs decoded before
// the bad one; callers drop it then.
bool DecodeHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = Digit(text[i]);
    const int low = Digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

// Starts from a fresh reading, so `ok` stays false and records gathered before the error are not
// returned.
ImageReading Broken(std::string error) {
  ImageReading reading;
  reading.error = std::move(error);
  return reading;
}

}  // namespace

ImageReading ReadEscImage(std::string_view text) {
  ImageReading reading;
  if (text.empty() || text.back() != '\n') return Broken("no LF after the last line");
  std::size_t expectedAddress = 0;
  bool ended = false;
  std::size_t lineNumber = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // The check for a final LF above means this search always finds one.
    const std::size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string where = "line " + std::to_string(++lineNumber) + ": ";
    if (ended) return Broken(where + "line after the end record");
    if (line.size() > 255) return Broken(where + "longer than 255 characters");
    std::vector<std::uint8_t> bytes;
    if (line.empty() || line[0] != ':' || !DecodeHex(line.substr(1), bytes)) return Broken(where + "not ':' and hex pairs");
    // The five extra bytes are the length, two address bytes, the type and the checksum:
    // ":0100000041BE" decodes to 6 bytes, 1 + 5.
    if (bytes.size() < 5 || bytes.size() != bytes[0] + 5u) return Broken(where + "length byte does not fit the line");
    std::uint8_t sum = 0;
    // The sum wraps at 256, checksum included: 01 + 41 + BE is 0x100, which leaves 0.
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return Broken(where + "checksum");
    const std::size_t address = bytes[1] * 256u + bytes[2];
    const std::uint8_t type = bytes[3];
    if (type == 0x01) {
      if (line != ":00000001FF") return Broken(where + "unusual end record");
      ended = true;
    } else if (type == 0x00) {
      if (address != expectedAddress) return Broken(where + "address not contiguous");
      reading.records.emplace_back(bytes.begin() + 4, bytes.end() - 1);
      reading.dataBytes += bytes[0];
      // Wider than the 16-bit address, so after 65536 data bytes it does not wrap to 0 and a
      // further data record is refused.
      expectedAddress += bytes[0];
    } else {
      return Broken(where + "record type other than data or end");
    }
  }
  if (!ended) return Broken("no end record");
  reading.ok = true;
  return reading;
}

ImageReading ReadBoxImage(std::string_view text) {
  ImageReading reading;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::uint8_t> image;
  if (!DecodeHex(text, image)) return Broken("not an unbroken run of upper-case hex pairs");
  if (image.size() > 131072) return Broken("larger than 131072 bytes");
  for (std::size_t offset = 0; offset < image.size();) {
    if (image.size() - offset < 2) return Broken("a lone byte at the end");
    // High byte first: "0002CDEF" gives length 2, and the next record starts 4 bytes on.
    const std::size_t length = image[offset] * 256u + image[offset + 1];
    if (length > 253) return Broken("record longer than 253 data bytes");
    if (length == 0) return Broken("empty record");
    if (offset + 2 + length > image.size()) return Broken("record runs past the end");
    reading.records.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(offset + 2),
                                 image.begin() + static_cast<std::ptrdiff_t>(offset + 2 + length));
    reading.dataBytes += length;
    offset += 2 + length;
  }
  reading.ok = true;
  return reading;
}

std::optional<std::array<std::uint8_t, 4>> FindVersionTag(const ImageReading& image) {
  std::vector<std::uint8_t> all;
  std::optional<std::array<std::uint8_t, 4>> found;
  for (const auto& record : image.records) {
    all.insert(all.end(), record.begin(), record.end());
    const auto at = std::search(record.begin(), record.end(), kTag.begin(), kTag.end());
    // A tag too near the record's end to have its four version bytes is passed over here, but
    // still counts below.
    if (at == record.end() || record.end() - at < static_cast<std::ptrdiff_t>(kTag.size() + 4)) continue;
    if (found) return std::nullopt;  // a second tagged record
    found.emplace();
    std::copy_n(at + static_cast<std::ptrdiff_t>(kTag.size()), 4, found->begin());
  }
  // The tag must not appear elsewhere either, e.g. split across records.
  std::size_t count = 0;
  // Stepping one byte past each hit also finds a second tag within the same record, which the loop
  // above does not look for.
  for (auto at = all.begin(); (at = std::search(at, all.end(), kTag.begin(), kTag.end())) != all.end(); ++at) ++count;
  if (count != 1) return std::nullopt;
  return found;
}

}  // namespace veltaro::testing
