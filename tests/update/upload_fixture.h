// What the upload tests share: a temporary executable folder with its
// Firmware folder, a host that records everything an upload shows and asks
// for, the simulated adapter on the virtual clock, and small image makers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "sim/sim_adapter.h"
#include "update/device_profile.h"
#include "update/prepare_upload.h"
#include "update/upload.h"

namespace veltaro::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One progress report of the engine, with the virtual time it came.
struct ProgressReport {
  std::uint32_t sent;
  std::uint32_t total;
  std::chrono::milliseconds at;
  bool operator==(const ProgressReport&) const = default;
};

// Keeps every progress report, and asks to stop after `stopAfter` packets.
class RecordingObserver final : public UploadObserver {
 public:
  explicit RecordingObserver(sim::SimulatedAdapter& clock) : clock_(clock) {}
  void Progress(std::uint32_t sent, std::uint32_t total) override;

  std::vector<ProgressReport> reports;
  int stopAfter = -1;  // packets; -1: never
  std::atomic<bool> stop{false};

 private:
  sim::SimulatedAdapter& clock_;
};

// A line that does not echo: the device still hears every byte, but the PC
// reads back only the device's answers. Wraps the simulated backend.
class EchoLessBackend final : public PortBackend {
 public:
  explicit EchoLessBackend(PortBackend& inner) : inner_(inner) {}
  void ListPorts(PortList& ports) override { inner_.ListPorts(ports); }
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override;

 private:
  PortBackend& inner_;
};

enum class Line { kEchoing, kEchoLess };

// Opens the file at `path` for writing the way another program writing it
// would, and keeps it so until the returned holder is released; null when
// that failed. One implementation per platform (posix_upload_fixture.cpp:
// under an exclusive flock; win32_upload_fixture.cpp: open for writing).
std::shared_ptr<void> OpenAsWriter(const std::filesystem::path& path);

// Something at an image's path that is not a disk file and must never be
// read: made at `path` by `make`.
struct NonRegularImage {
  const char* what;
  std::function<void(const std::filesystem::path& path)> make;
};
// The platform's kinds of such things (POSIX: a FIFO nobody writes to, a
// link to an endless device). Windows has none that a test can put at a
// path inside a folder; win32_image_file_test.cpp reads its devices by
// their own names.
std::vector<NonRegularImage> NonRegularImages();

// An upload's surroundings: the link open on the simulated adapter and an
// executable folder with its Firmware folder.
class UploadBench {
 public:
  explicit UploadBench(Line line = Line::kEchoing);
  ~UploadBench();
  UploadBench(const UploadBench&) = delete;
  UploadBench& operator=(const UploadBench&) = delete;

  // Puts the profile's sample device (ESC or Program Box) behind the
  // adapter, opens the link and forgets what the open did.
  void Attach(const DeviceProfile& profile);
  void AttachEsc() { Attach(kEscProfile); }
  void AttachBox() { Attach(kBoxProfile); }

  // Writes exeDir/Firmware/<name><extension>.
  std::filesystem::path WriteImage(const std::string& name, const std::string& extension,
                                   const std::string& content);
  // Writes the selected image ("Image") with the profile's extension.
  std::filesystem::path WriteImage(const std::string& content);
  std::filesystem::path FirmwareDir() const { return dir.path() / "Firmware"; }
  // Points the bench at the shipped Firmware folder and selects <name>.
  // Returns the image's content; empty when there is no such image.
  std::string UseShippedImage(const std::string& name, const std::string& extension);
  // Holds the file open for writing under an exclusive lock, as a program
  // writing it would, until the bench ends.
  void HoldForWriting(const std::filesystem::path& path);

  // The selected entry's image path, as the window builds it.
  std::optional<std::filesystem::path> ImagePath() const;
  // Prepares the selected image; when it has a plan, runs `betweenPasses`
  // (a test may change the file there) and the upload.
  void Run();

  // The writes after the opening sequence's `openingWrites`: the packets
  // as sent.
  std::vector<Bytes> PacketWrites(std::size_t openingWrites) const;
  // How many writes were exactly `bytes`.
  int WritesEqualTo(const Bytes& bytes) const;
  std::chrono::milliseconds Now() const;
  // Virtual milliseconds the upload took.
  std::chrono::milliseconds Duration() const { return endedAt - startedAt; }

  TempDir dir;
  std::filesystem::path exeDir;
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  EchoLessBackend echoLess{backend};
  SerialLink link;
  std::array<std::uint8_t, 512> rx{};  // for commands a test sends itself
  const DeviceProfile* profile = &kEscProfile;
  std::optional<std::u16string> selected = u"Image";
  std::function<void()> betweenPasses;
  RecordingObserver observer{adapter};
  // What the last run returned; `report` only when the image had a plan.
  PreparedUpload prepared;
  std::optional<UploadReport> report;
  std::chrono::milliseconds startedAt{};
  std::chrono::milliseconds endedAt{};

 private:
  std::vector<std::shared_ptr<void>> held_;
};

// ---- How an upload ended ------------------------------------------------------------

// Refused by the preparation with `refusal`: no plan, no upload, the link
// never used.
void ExpectRefused(const UploadBench& bench, ImageRefusal refusal);
// Failed after the opening began with `fault`; the port still open.
void ExpectFailed(const UploadBench& bench, UploadFault fault);
// Completed: every byte of the plan acknowledged and reported, the last
// report the whole image; the port still open.
void ExpectCompleted(const UploadBench& bench);

// ---- Image makers ---------------------------------------------------------------

// The text of `bytes` as upper-case hex pairs.
std::string HexText(const Bytes& bytes);
// An Intel-HEX-shaped ESC line ':LLAAAATT<data>CC' (the simulated ESC
// frames a packet by its length byte); its packet is 0x3A, LL, AAAA, TT, the
// data and CC: data.size() + 6 bytes.
std::string EscLine(const Bytes& data, std::uint16_t address = 0, std::uint8_t type = 0);
inline constexpr char kEscEndLine[] = ":00000001FF";

// Decodes an ESC image's lines into packets, independently of the code
// under test: LF or CR LF line ends, pairs after the ':', blank lines skipped.
std::vector<Bytes> EscPacketsOf(const std::string& image);
// Decodes a Program Box image's hex text and cuts it into its records.
std::vector<Bytes> BoxRecordsOf(const std::string& image);
Bytes Concatenate(const std::vector<Bytes>& parts);

// The folder that holds the shipped Firmware folder (VELTARO_BIN_DIR).
std::filesystem::path ShippedBinDir();

}  // namespace veltaro::test
