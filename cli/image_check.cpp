#include "cli/image_check.h"

#include "link/device_commands.h"

namespace veltaro::cli {

ImageReport CheckImage(const DeviceProfile& profile, std::string_view fileBytes) {
  const ImageParse parse = profile.parse(fileBytes);
  ImageReport report;
  report.packets = static_cast<std::uint32_t>(parse.plan.packetCount());
  report.bytes = parse.plan.totalBytes();
  if (parse.fault) {
    report.fault = parse.fault->reason;
    report.line = parse.fault->line;
    report.offset = parse.fault->offset;
    // A Program Box image's bytes are its decoded length, told only for a
    // whole chain.
    if (profile.kind == DeviceKind::kBox) report.bytes = 0;
    return report;
  }
  if (parse.empty) {
    report.fault = "the file is empty";
    return report;
  }
  report.ok = true;
  return report;
}

double LineSeconds(const ImageReport& report) {
  const double lineBytes = static_cast<double>(report.bytes) + report.packets;
  return lineBytes * cmd::kBitsPerByte / cmd::kBaudRate;
}

}  // namespace veltaro::cli
