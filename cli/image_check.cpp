#include "cli/image_check.h"

#include "link/device_commands.h"
#include "update/device_profile.h"

namespace veltaro::cli {
namespace {

// The upload's own parser, and what it makes of the bytes.
ImageReport CheckWith(const DeviceProfile& profile, std::string_view fileBytes) {
  const ImageParse parse = profile.parse(fileBytes);
  ImageReport report;
  report.kind = profile.kind;
  report.packets = static_cast<std::uint32_t>(parse.plan.packetCount());
  report.bytes = parse.plan.totalBytes();
  if (parse.fault) {
    report.fault = parse.fault->reason;
    report.line = parse.fault->line;
    report.offset = parse.fault->offset;
    // A Program Box image's bytes are its decoded length, told only for a
    // whole chain.
    if (profile.kind == kKindBox) report.bytes = 0;
    return report;
  }
  if (parse.empty) {
    report.fault = "the file is empty";
    return report;
  }
  report.ok = true;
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
  if (const DeviceProfile* profile = ProfileForKind(kind)) return CheckWith(*profile, fileBytes);
  ImageReport report;
  report.fault = "not an .eup or .xup image";
  return report;
}

double LineSeconds(const ImageReport& report) {
  const double lineBytes = static_cast<double>(report.bytes) + report.packets;
  return lineBytes * cmd::kBitsPerByte / cmd::kBaudRate;
}

}  // namespace veltaro::cli
