#include "update/packet_plan.h"

#include <string>

#include "link/device_commands.h"
#include "update/firmware_image.h"

namespace veltaro {
namespace {

// An Intel-HEX record after its ':': byte count, address (2), type, the
// data and a checksum that makes the sum of all of them 0 modulo 256.
constexpr std::size_t kRecordOverhead = 5;
constexpr std::uint8_t kEndOfFileType = 0x01;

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
  return {};
}

bool IsEndOfFile(std::span<const std::uint8_t> record) { return record[3] == kEndOfFileType; }

const char* EscLineFault(std::string_view line) {
  if (line.empty()) return "empty line";
  if (line.front() != static_cast<char>(cmd::kEscPacketStart)) return "the line does not start with ':'";
  if (line.size() > kEscMaxLineLength) return "the line is too long for one packet";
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

namespace {

enum class RecordRule { kByFirstLine, kNever };

ImageParse ParseEsc(std::string_view fileBytes, RecordRule rule) {
  ImageParse result;
  result.empty = EscImageSize(fileBytes) == 0;
  EscLineReader lines(fileBytes);
  bool intelHex = false;
  bool afterEnd = false;  // the last line was the end-of-file record
  int number = 0;
  while (const auto line = lines.Next()) {
    ++number;
    const auto packet = EscLinePacket(*line);
    if (!packet) {
      result.fault = ImageFault{ImageFaultKind::kFormat, number, -1, EscLineFault(*line)};
      return result;
    }
    const auto record = RecordOf(*packet);
    // The first line decides: an Intel-HEX file is held to the record
    // rules throughout, anything else only to the line format.
    if (number == 1) intelHex = rule == RecordRule::kByFirstLine && RecordFault(record).empty();
    if (intelHex) {
      std::string fault = RecordFault(record);
      if (fault.empty() && afterEnd) {
        fault = "a line after the end-of-file record";
      } else if (fault.empty() && !IsEndOfFile(record) && !EscLineReader(lines).Next()) {
        fault = "the file ends without the end-of-file record :00000001FF";
      }
      if (!fault.empty()) {
        result.fault = ImageFault{ImageFaultKind::kFormat, number, -1, std::move(fault)};
        return result;
      }
      afterEnd = IsEndOfFile(record);
    }
    result.plan.Add(packet->view());
  }
  return result;
}

}  // namespace

ImageParse ParseEscImage(std::string_view fileBytes) { return ParseEsc(fileBytes, RecordRule::kByFirstLine); }

ImageParse ParseEscLines(std::string_view fileBytes) { return ParseEsc(fileBytes, RecordRule::kNever); }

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
