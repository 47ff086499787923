// A whole upload against the simulated device on its virtual clock: the
// input is an image file (an ESC image when it starts with ':', else a
// Program Box image), written into a Firmware folder, prepared and uploaded
// through the real preparation, opening sequence and packets. Whatever the
// bytes:
//  - an image the preparation refuses is refused with the reason the
//    reference rules call for (fuzz/intel_hex_reference.h for ESC images),
//    and no upload starts;
//  - otherwise every packet on the line is the image's next packet (or a
//    repeat of the current one), in order, and nothing else;
//  - an upload that completes has sent every packet of the image, and a
//    device that frames packets as the image does holds exactly them.
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/intel_hex_reference.h"
#include "link/device_commands.h"
#include "link/serial_link.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "update/firmware_image.h"
#include "update/image_file.h"
#include "update/prepare_upload.h"
#include "update/upload.h"

using namespace veltaro;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::filesystem::path& ExeDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_upload.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directory(std::filesystem::path(pattern) / "Firmware");
    return std::filesystem::path(pattern);
  }();
  // Removed when the fuzzer exits normally (a crash leaves it for a look).
  static const bool cleanup = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(ExeDir(), ignored);
  }) == 0;
  (void)cleanup;
  return dir;
}

// Each packet's bytes must add up, one report per packet.
class Observer final : public UploadObserver {
 public:
  void Progress(std::uint32_t sent, std::uint32_t total) override {
    FUZZ_CHECK(sent > lastSent && total == expectedTotal);
    lastSent = sent;
  }
  std::uint32_t lastSent = 0;
  std::uint32_t expectedTotal = 0;
};

// What the preparation must make of the file: the refusal, or the packets
// to send.
struct Expected {
  std::optional<ImageRefusal> refusal;
  std::vector<Bytes> packets;
  bool deviceFramesThem = true;  // the simulated device cuts its input into exactly these
};

Expected ExpectEsc(std::string_view file) {
  if (file.size() > kEscImageFileCap) return {ImageRefusal::kFormatError, {}};
  const fuzz::EscReference ref = fuzz::CheckEscReference(file);
  std::size_t sizePass = 0;
  for (const std::string& line : ref.lines) sizePass += (line.size() + 1) / 2;
  if (sizePass == 0) return {ImageRefusal::kFileEmpty, {}};
  if (ref.badLine != 0) return {ImageRefusal::kFormatError, {}};
  Expected expected;
  for (std::size_t i = 0; i < ref.packets; ++i) {
    const std::string& line = ref.lines[i];
    Bytes packet = {0x3A};
    const Bytes bytes = fuzz::LineBytes(line);
    packet.insert(packet.end(), bytes.begin(), bytes.end());
    expected.packets.push_back(packet);
  }
  // The ESC reads a packet as an Intel-HEX record: its count byte gives its
  // length, and an end-of-file record ends the transfer.
  for (std::size_t i = 0; i < expected.packets.size(); ++i) {
    const Bytes& p = expected.packets[i];
    const bool last = i + 1 == expected.packets.size();
    if (p.size() < 5 || p.size() != p[1] + 6u || (p[4] == 0x01 && !last)) expected.deviceFramesThem = false;
  }
  return expected;
}

Expected ExpectBox(std::string_view file) {
  if (file.size() > kBoxImageFileCap) return {ImageRefusal::kFormatError, {}};
  const BoxImage box = LoadBoxImage(file);
  if (box.outcome != BoxImageOutcome::kLoaded) return {ImageRefusal::kFormatError, {}};
  if (box.image.empty()) return {ImageRefusal::kFileEmpty, {}};  // nothing to send is never written
  if (CheckBoxRecords(box.image) != BoxChainCheck::kOk) return {ImageRefusal::kChainError, {}};
  Expected expected;
  for (std::size_t offset = 0; offset < box.image.size();) {
    const auto record = BoxRecordAt(box.image, offset);
    expected.packets.emplace_back(record->begin(), record->end());
    offset += record->size();
  }
  return expected;
}

bool IsOpeningWrite(const Bytes& write, const DeviceProfile& profile) {
  if (write.size() != 1) return false;
  for (const auto& step : profile.opening) {
    if (write[0] == step.command) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const bool esc = !file.empty() && file[0] == ':';
  const DeviceProfile& profile = esc ? kEscProfile : kBoxProfile;
  const auto path = ExeDir() / "Firmware" / (esc ? "Image.eup" : "Image.xup");
  std::filesystem::remove(ExeDir() / "Firmware" / (esc ? "Image.xup" : "Image.eup"));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }

  const PreparedUpload prepared = PrepareUpload(profile, FirmwareImagePath(ExeDir(), u"Image", profile.imageExtension));
  const Expected expected = esc ? ExpectEsc(file) : ExpectBox(file);
  if (expected.refusal) {
    FUZZ_CHECK(prepared.refusal == expected.refusal && !prepared.plan);
    return 0;
  }
  FUZZ_CHECK(prepared.plan && !prepared.refusal);
  const PacketPlan& plan = *prepared.plan;
  FUZZ_CHECK(plan.packetCount() == expected.packets.size());
  for (std::size_t i = 0; i < plan.packetCount(); ++i) {
    FUZZ_CHECK(Bytes(plan.packet(i).begin(), plan.packet(i).end()) == expected.packets[i]);
  }

  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend(adapter);
  if (esc) {
    adapter.Attach(sim::MakeSampleEsc());
  } else {
    adapter.Attach(sim::MakeSampleBox());
  }
  SerialLink link(backend);
  FUZZ_CHECK(link.OpenAdapterPort());
  adapter.ClearLog();
  Observer observer;
  observer.expectedTotal = plan.totalBytes();
  const UploadReport report = Upload(link, profile, plan, observer);
  FUZZ_CHECK(report.bytesSent == observer.lastSent && report.bytesTotal == plan.totalBytes());

  // The packets on the line, after the opening sequence's single bytes.
  const std::vector<Bytes> writes = adapter.writes();
  std::size_t at = 0;
  while (at < writes.size() && IsOpeningWrite(writes[at], profile)) ++at;
  std::size_t next = 0;  // index of the packet that may come next
  for (; at < writes.size(); ++at) {
    if (next < expected.packets.size() && writes[at] == expected.packets[next]) {
      ++next;
    } else {
      FUZZ_CHECK(next > 0 && writes[at] == expected.packets[next - 1]);  // another attempt
    }
  }

  if (report.status == UploadStatus::kCompleted) {
    FUZZ_CHECK(next == expected.packets.size() && report.bytesSent == report.bytesTotal);
    if (expected.deviceFramesThem) FUZZ_CHECK(adapter.device()->acceptedPackets() == expected.packets);
  } else {
    FUZZ_CHECK(report.status == UploadStatus::kFailed && report.fault != UploadFault::kNone);
    // With the sample devices every whole packet is taken: only a device
    // that frames packets otherwise can make the upload fail.
    FUZZ_CHECK(!expected.deviceFramesThem);
  }
  return 0;
}
