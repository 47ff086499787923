#include "update/packet_plan.h"

#include <string>

#include "link/device_commands.h"
#include "update/firmware_image.h"

namespace veltaro {
namespace {

// An Intel-HEX record after its ':': byte count, address (2), type, the
// data and a checksum that makes the sum of all of them 0 modulo 256.
constexpr std::size_t kRecordOverhead = 5;
constexpr std::uint8_t kDataType = 0x00;
constexpr std::uint8_t kEndOfFileType = 0x01;
constexpr std::size_t kTypeAt = 3;

// The data bytes each Intel-HEX record type carries: any number for data
// (00), none for the end of file (01), a segment or linear base for the
// extended addresses (02, 04), and CS:IP or EIP for the starts (03, 05).
// There are no other types.
constexpr int kAnyLength = -1;
constexpr int kDataLengthOfType[] = {kAnyLength, 0, 2, 4, 2, 4};

std::string HexByte(std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// The record of an ESC packet: its bytes after the leading 0x3A.
std::span<const std::uint8_t> RecordOf(const EscPacket& packet) {
  return packet.view().subspan(1);
}

std::uint8_t ByteSum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  return sum;
}

// What is wrong with a line as an Intel-HEX record; empty when nothing.
std::string RecordFault(std::span<const std::uint8_t> record) {
  if (record.size() < kRecordOverhead) {
    return "too short for an Intel-HEX record (" + std::to_string(record.size()) +
           " bytes, at least 5)";
  }
  const std::size_t data = record.size() - kRecordOverhead;
  if (record[0] != data) {
    return "the byte count says " + std::to_string(record[0]) + " data bytes, the line holds " +
           std::to_string(data);
  }
  if (const std::uint8_t sum = ByteSum(record); sum != 0) {
    const std::uint8_t given = record.back();
    const auto wanted = static_cast<std::uint8_t>(given - sum);
    return "checksum " + HexByte(given) + ", the record's bytes call for " + HexByte(wanted);
  }
  const std::uint8_t type = record[kTypeAt];
  if (type >= std::size(kDataLengthOfType)) {
    return "record type " + HexByte(type) + " is none of Intel-HEX's (00 to 05)";
  }
  const int wanted = kDataLengthOfType[type];
  if (wanted != kAnyLength && data != static_cast<std::size_t>(wanted)) {
    return "a type " + HexByte(type) + " record carries " + std::to_string(wanted) +
           " data bytes, this one " + std::to_string(data);
  }
  // The end-of-file record is one line, to the letter: :00000001FF.
  if (type == kEndOfFileType && (record[1] != 0 || record[2] != 0)) {
    return "the end-of-file record is :00000001FF";
  }
  return {};
}

bool IsEndOfFile(std::span<const std::uint8_t> record) { return record[kTypeAt] == kEndOfFileType; }
bool CarriesData(std::span<const std::uint8_t> record) {
  return record[kTypeAt] == kDataType && record.size() > kRecordOverhead;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Why a line is no packet at all, in the words the command-line tool shows.
const char* EscLineFault(std::string_view line, int number) {
  if (line.empty()) return "empty line";
  if (number == 1 && line.starts_with(kByteOrderMark)) {
    return "the file starts with a UTF-8 byte-order mark; an image is plain ASCII";
  }
  if (line.front() != static_cast<char>(cmd::kEscPacketStart)) return "the line does not start with ':'";
  if (line.size() > kEscMaxLineLength) return "the line is too long for one packet";
  for (const char c : line.substr(1)) {
    if (c >= 'a' && c <= 'f') return "lower-case hex digits; an image is written in 0-9 and A-F";
  }
  return "not pairs of hex digits after ':'";
}

}  // namespace

void PacketPlan::Add(std::span<const std::uint8_t> packet) {
  bytes_.insert(bytes_.end(), packet.begin(), packet.end());
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

std::span<const std::uint8_t> PacketPlan::packet(std::size_t index) const {
  const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::span<const std::uint8_t>(bytes_).subspan(begin, ends_[index] - begin);
}

ImageParse ParseEscImage(std::string_view fileBytes) {
  ImageParse result;
  result.empty = EscImageSize(fileBytes) == 0;
  const auto refuse = [&result](int line, std::string reason) {
    result.fault = ImageFault{ImageFaultKind::kFormat, line, -1, std::move(reason)};
    return result;
  };
  EscLineReader lines(fileBytes);
  int number = 0;
  int endLine = 0;  // the end-of-file record's line, once read
  bool data = false;
  while (const auto line = lines.Next()) {
    ++number;
    if (endLine > 0) {
      if (line->empty()) continue;  // blank lines after the end hold nothing
      return refuse(number, "a line after the end-of-file record");
    }
    const auto packet = EscLinePacket(*line);
    if (!packet) return refuse(number, EscLineFault(*line, number));
    const auto record = RecordOf(*packet);
    if (std::string fault = RecordFault(record); !fault.empty()) return refuse(number, std::move(fault));
    if (IsEndOfFile(record)) {
      endLine = number;
    } else if (!EscLineReader(lines).Next()) {
      return refuse(number, "the file ends without the end-of-file record :00000001FF");
    }
    data = data || CarriesData(record);
    result.plan.Add(packet->view());
  }
  if (endLine > 0 && !data) {
    // Only the end-of-file record: nothing that could be firmware.
    result.plan = PacketPlan();
    return refuse(endLine, "no data records before the end-of-file record");
  }
  return result;
}

ImageParse ParseBoxImage(std::string_view fileBytes) {
  ImageParse result;
  const BoxImage decoded = LoadBoxImage(fileBytes);
  if (decoded.outcome == BoxImageOutcome::kTooLarge) {
    result.fault = ImageFault{ImageFaultKind::kFormat, 0, static_cast<std::int64_t>(kBoxImageCapacity),
                              "the image holds more than " + std::to_string(kBoxImageCapacity) + " bytes"};
    return result;
  }
  if (decoded.outcome == BoxImageOutcome::kFormatError) {
    // Decoding stopped at the first unit that is no hex pair.
    const std::size_t at = decoded.image.size();
    result.fault = ImageFault{ImageFaultKind::kFormat, 0, static_cast<std::int64_t>(at),
                              "not a hex pair at text offset " + std::to_string(2 * at)};
    return result;
  }
  const std::span<const std::uint8_t> image = decoded.image;
  result.empty = image.empty();
  for (std::size_t offset = 0; offset < image.size();) {
    const auto record = BoxRecordAt(image, offset);
    if (!record) {
      result.fault = ImageFault{ImageFaultKind::kChain, 0, static_cast<std::int64_t>(offset),
                                "the record runs past the end of the image"};
      return result;
    }
    if (record->size() > static_cast<std::size_t>(cmd::kBoxMaxRecordLength)) {
      result.fault = ImageFault{ImageFaultKind::kChain, 0, static_cast<std::int64_t>(offset),
                                "the record is " + std::to_string(record->size()) +
                                    " bytes, more than one transfer of " +
                                    std::to_string(cmd::kBoxMaxRecordLength)};
      return result;
    }
    result.plan.Add(*record);
    offset += record->size();
  }
  return result;
}

}  // namespace veltaro
