// A whole upload against the simulated device on its virtual clock: the
// input is an image file (an ESC image when it starts with ':', else a
// Program Box image), written into a Firmware folder and uploaded through
// the real checks, opening sequence and packets. Whatever the bytes:
//  - an image the checks refuse is refused before a byte goes on the line,
//    with the text the image parsers call for;
//  - otherwise every packet on the line is the image's next packet (or a
//    repeat of the current one), in order, and nothing else;
//  - an upload that completes has sent every packet of the image, and a
//    device that frames packets as the image does holds exactly them.
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/device_commands.h"
#include "link/link_state.h"
#include "link/serial_link.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "update/firmware_image.h"
#include "update/image_file.h"
#include "update/upload.h"
#include "update/upload_texts.h"

using namespace veltaro;
using Bytes = std::vector<std::uint8_t>;

namespace {

class Host final : public UploadHost {
 public:
  explicit Host(sim::SimulatedAdapter& adapter) : adapter_(adapter) {}
  void SetStatusText(const std::u16string& text) override { status = text; }
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageIcon shownIcon) override {
    ++messages;
    message = text;
    icon = shownIcon;
  }
  void StopPoll() override { stopped = true; }
  void StartPoll(int) override { restarted = true; }
  void Pause(int milliseconds) override { adapter_.Advance(std::chrono::milliseconds(milliseconds)); }
  std::u16string ApplicationName() override { return u"fuzz_upload"; }

  std::u16string status, message;
  MessageIcon icon = MessageIcon::kNone;
  int messages = 0;
  bool stopped = false, restarted = false;

 private:
  sim::SimulatedAdapter& adapter_;
};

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

// What the checks before the poll stop make of the file: the refusal text,
// or nothing and the packets to send.
struct Expected {
  std::u16string refusal;
  std::vector<Bytes> packets;
  bool deviceFramesThem = true;  // the simulated device cuts its input into exactly these
};

Expected ExpectEsc(std::string_view file) {
  if (file.size() > kEscImageFileCap) return {upload_text::kFormatError, {}};
  if (EscImageSize(file) == 0) return {upload_text::kEscFileEmpty, {}};
  Expected expected;
  EscLineReader lines(file);
  while (const auto line = lines.Next()) {
    const auto packet = EscLinePacket(*line);
    if (!packet) return {upload_text::kFormatError, {}};
    expected.packets.emplace_back(packet->bytes.begin(), packet->bytes.begin() + packet->length);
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
  if (file.size() > kBoxImageFileCap) return {upload_text::kFormatError, {}};
  const BoxImage box = LoadBoxImage(file);
  if (box.outcome != BoxImageOutcome::kLoaded) return {upload_text::kFormatError, {}};
  if (CheckBoxRecords(box.image) != BoxChainCheck::kOk) return {upload_text::kBytesNumberError, {}};
  Expected expected;
  for (std::size_t offset = 0; offset < box.image.size();) {
    const auto record = BoxRecordAt(box.image, offset);
    expected.packets.emplace_back(record->begin(), record->end());
    offset += record->size();
  }
  return expected;
}

bool IsOpeningWrite(const Bytes& write, bool esc) {
  if (write.size() != 1) return false;
  if (esc) {
    for (const auto& step : cmd::kEscOpening) {
      if (write[0] == step.command) return true;
    }
  } else {
    for (const auto& step : cmd::kBoxOpening) {
      if (write[0] == step.command) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const bool esc = !file.empty() && file[0] == ':';
  const auto path = ExeDir() / "Firmware" / (esc ? "Image.eup" : "Image.xup");
  std::filesystem::remove(ExeDir() / "Firmware" / (esc ? "Image.xup" : "Image.eup"));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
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
  std::array<std::uint8_t, 512> rx{};
  std::atomic<int> refreshPending{0};
  Host host(adapter);
  UploadContext context{link, rx, esc ? kKindEsc : kKindBox, kStageIdentified, refreshPending, u"fuzz",
                        ExeDir(), u"Image"};
  esc ? UploadEscFirmware(context, host) : UploadBoxFirmware(context, host);

  const Expected expected = esc ? ExpectEsc(file) : ExpectBox(file);
  const std::vector<Bytes> writes = adapter.writes();
  if (!expected.refusal.empty()) {
    // Refused by the checks: one box with the error icon, the line untouched.
    FUZZ_CHECK(host.messages == 1 && host.message == expected.refusal);
    FUZZ_CHECK(host.icon == MessageIcon::kError);
    FUZZ_CHECK(!host.stopped && writes.empty());
    FUZZ_CHECK(adapter.device()->packetsAccepted() == 0);
    return 0;
  }
  FUZZ_CHECK(host.stopped && host.restarted);

  // The packets on the line, after the opening sequence's single bytes.
  std::size_t at = 0;
  while (at < writes.size() && IsOpeningWrite(writes[at], esc)) ++at;
  std::size_t next = 0;  // index of the packet that may come next
  for (; at < writes.size(); ++at) {
    if (next < expected.packets.size() && writes[at] == expected.packets[next]) {
      ++next;
    } else {
      FUZZ_CHECK(next > 0 && writes[at] == expected.packets[next - 1]);  // another attempt
    }
  }

  const std::u16string complete = esc ? upload_text::kEscComplete : upload_text::kBoxComplete;
  if (host.status == complete && host.messages == 0) {
    FUZZ_CHECK(next == expected.packets.size());
    if (expected.deviceFramesThem) FUZZ_CHECK(adapter.device()->acceptedPackets() == expected.packets);
  } else {
    FUZZ_CHECK(host.messages == 1);
    // With the sample Program Box every whole record is taken: only a
    // device that frames packets otherwise can make the upload fail.
    FUZZ_CHECK(!expected.deviceFramesThem);
  }
  return 0;
}
