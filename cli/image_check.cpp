/*
 * Runs an image through the upload's own preparation without a device, reports its size or its
 * fault, and estimates its time on the line.
 */
#include "cli/image_check.h"

#include "link/device_commands.h"
#include "update/prepare_upload.h"

namespace veltaro::cli {

ImageReport CheckImage(const DeviceProfile& profile, std::string_view fileBytes) {
  // The very checks an update makes of the image before it touches a device.
  const PreparedUpload prepared = PrepareImageBytes(profile, fileBytes);
  ImageReport report;
  if (prepared.plan) {
    report.ok = true;
    report.packets = static_cast<std::uint32_t>(prepared.plan->packetCount());
    report.bytes = prepared.plan->totalBytes();
    return report;
  }
  if (prepared.fault) {
    report.fault = prepared.fault->reason;
    report.line = prepared.fault->line;
    report.offset = prepared.fault->offset;
  } else {
    // Neither a plan nor a fault came back, which is reported as an empty file.
    report.fault = "the file is empty";
  }
  return report;
}

double LineSeconds(const ImageReport& report) {
  // Adds one byte per packet: 1000 bytes in 10 packets count as 1010.
  const double lineBytes = static_cast<double>(report.bytes) + report.packets;
  return lineBytes * cmd::kBitsPerByte / cmd::kBaudRate;
}

}  // namespace veltaro::cli
