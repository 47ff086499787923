#include "cli/image_check.h"

#include "link/device_commands.h"
#include "update/firmware_image.h"

namespace veltaro::cli {
namespace {

ImageReport CheckEsc(std::string_view fileBytes) {
  ImageReport report;
  report.kind = kKindEsc;
  EscLineReader lines(fileBytes);
  int number = 0;
  while (const auto line = lines.Next()) {
    ++number;
    const auto packet = EscLinePacket(*line);
    if (!packet) {
      report.line = number;
      report.fault = line->empty()                     ? "empty line"
                     : line->front() != ':'            ? "the line does not start with ':'"
                     : line->size() > kEscMaxLineLength ? "the line is too long for one packet"
                                                        : "not pairs of hex digits after ':'";
      return report;
    }
    report.bytes += static_cast<std::uint32_t>(packet->length);
    ++report.packets;
  }
  if (report.bytes == 0) {
    report.fault = "the file is empty";
    return report;
  }
  report.ok = true;
  return report;
}

ImageReport CheckBox(std::string_view fileBytes) {
  ImageReport report;
  report.kind = kKindBox;
  const BoxImage decoded = LoadBoxImage(fileBytes);
  if (decoded.outcome == BoxImageOutcome::kTooLarge) {
    report.offset = static_cast<std::int64_t>(kBoxImageCapacity);
    report.fault = "the image holds more than " + std::to_string(kBoxImageCapacity) + " bytes";
    return report;
  }
  if (decoded.outcome == BoxImageOutcome::kFormatError) {
    // Decoding stopped at the first unit that is no hex pair.
    report.offset = static_cast<std::int64_t>(decoded.image.size());
    report.fault = "not a hex pair at text offset " + std::to_string(2 * decoded.image.size());
    return report;
  }
  const auto& image = decoded.image;
  std::size_t offset = 0;
  while (offset < image.size()) {
    const auto record = BoxRecordAt(image, offset);
    if (!record) {
      report.offset = static_cast<std::int64_t>(offset);
      report.fault = "the record runs past the end of the image";
      return report;
    }
    if (record->size() > static_cast<std::size_t>(cmd::kBoxMaxRecordLength)) {
      report.offset = static_cast<std::int64_t>(offset);
      report.fault = "the record is " + std::to_string(record->size()) +
                     " bytes, more than one transfer of " +
                     std::to_string(cmd::kBoxMaxRecordLength);
      return report;
    }
    offset += record->size();
    ++report.packets;
  }
  report.bytes = static_cast<std::uint32_t>(image.size());
  if (report.bytes == 0) {
    report.fault = "the file is empty";
    return report;
  }
  // The walk above and the upload's own check must agree.
  report.ok = CheckBoxRecords(image) == BoxChainCheck::kOk;
  if (!report.ok) report.fault = "the records do not tile the image";
  return report;
}

}  // namespace

int ImageKindOf(std::string_view fileName) {
  auto endsWith = [&](std::string_view extension) {
    return fileName.size() > extension.size() &&
           fileName.substr(fileName.size() - extension.size()) == extension;
  };
  if (endsWith(".eup")) return kKindEsc;
  if (endsWith(".xup")) return kKindBox;
  return kKindNone;
}

ImageReport CheckImage(int kind, std::string_view fileBytes) {
  if (kind == kKindEsc) return CheckEsc(fileBytes);
  if (kind == kKindBox) return CheckBox(fileBytes);
  ImageReport report;
  report.fault = "not an .eup or .xup image";
  return report;
}

double LineSeconds(const ImageReport& report) {
  const double lineBytes = static_cast<double>(report.bytes) + report.packets;
  return lineBytes * cmd::kBitsPerByte / cmd::kBaudRate;
}

}  // namespace veltaro::cli
