#include "update/firmware_image.h"

namespace veltaro {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::size_t kBoxLengthBytes = 2;

// Characters of a file read in text mode: CR LF comes out as a single LF.
class TextModeCursor {
 public:
  explicit TextModeCursor(std::string_view bytes) : bytes_(bytes) {}
  std::optional<char> Next() {
    if (at_ >= bytes_.size()) return std::nullopt;
    if (bytes_[at_] == kCarriageReturn && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == kLineFeed) {
      at_ += 2;
      return kLineFeed;
    }
    return bytes_[at_++];
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::uint32_t PacketLengthOfLine(std::string_view line) {
  return static_cast<std::uint32_t>((line.size() + 1) / 2);
}

}  // namespace

std::optional<std::uint8_t> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<std::uint8_t> HexPairValue(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  std::uint8_t byte = 0;
  for (char c : text) {
    const auto value = HexDigitValue(c);
    if (!value) return std::nullopt;
    byte = static_cast<std::uint8_t>(byte * 16 + *value);
  }
  return byte;
}

std::optional<std::string_view> EscLineReader::Next() {
  if (rest_.empty()) return std::nullopt;
  const std::size_t end = rest_.find(kLineFeed);
  if (end == std::string_view::npos) {
    // The last line, without a line end: a CR here is a lone CR and stays.
    const std::string_view line = rest_;
    rest_ = {};
    return line;
  }
  std::string_view line = rest_.substr(0, end);
  rest_.remove_prefix(end + 1);
  // The CR of a CR LF pair is part of the line end, not of the line. Only
  // one: the first CR of CR CR LF stays in the line.
  if (!line.empty() && line.back() == kCarriageReturn) line.remove_suffix(1);
  return line;
}

std::optional<EscPacket> EscLinePacket(std::string_view line) {
  if (line.empty() || line.front() != static_cast<char>(cmd::kEscPacketStart)) return std::nullopt;
  if (line.size() > kEscMaxLineLength) return std::nullopt;
  EscPacket packet;
  packet.bytes[packet.length++] = cmd::kEscPacketStart;
  for (std::size_t at = 1; at < line.size(); at += 2) {
    // At the end of a line with an odd digit count this is a single digit,
    // which is no pair.
    const auto byte = HexPairValue(line.substr(at, 2));
    if (!byte) return std::nullopt;
    packet.bytes[packet.length++] = *byte;
  }
  return packet;
}

std::uint32_t EscImageSize(std::string_view fileBytes) {
  std::uint32_t size = 0;
  EscLineReader lines(fileBytes);
  while (const auto line = lines.Next()) size += PacketLengthOfLine(*line);
  return size;
}

BoxImage LoadBoxImage(std::string_view fileBytes) {
  BoxImage result;
  TextModeCursor text(fileBytes);
  for (;;) {
    const auto first = text.Next();
    const auto second = first ? text.Next() : std::nullopt;
    if (!second) break;  // the end, or one character left over
    const char unit[2] = {*first, *second};
    const auto byte = HexPairValue({unit, 2});
    if (!byte) {
      result.outcome = BoxImageOutcome::kFormatError;
      break;
    }
    if (result.image.size() == kBoxImageCapacity) {
      result.outcome = BoxImageOutcome::kTooLarge;
      break;
    }
    result.image.push_back(*byte);
  }
  return result;
}

std::optional<std::span<const std::uint8_t>> BoxRecordAt(std::span<const std::uint8_t> image,
                                                         std::size_t offset) {
  if (offset >= image.size() || image.size() - offset < kBoxLengthBytes) return std::nullopt;
  const std::size_t length = kBoxLengthBytes + 256u * image[offset] + image[offset + 1];
  if (image.size() - offset < length) return std::nullopt;
  return image.subspan(offset, length);
}

BoxChainCheck CheckBoxRecords(std::span<const std::uint8_t> image) {
  for (std::size_t offset = 0; offset < image.size();) {
    const auto record = BoxRecordAt(image, offset);
    if (!record) return BoxChainCheck::kRunsPastEnd;
    if (record->size() > static_cast<std::size_t>(cmd::kBoxMaxRecordLength)) {
      return BoxChainCheck::kRecordTooLong;
    }
    offset += record->size();
  }
  return BoxChainCheck::kOk;
}

}  // namespace veltaro
