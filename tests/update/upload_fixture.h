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

struct ShownMessage {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon;
};

// One call the upload made on its host, with the virtual time it was made.
struct HostEvent {
  enum class Kind { kStatus, kMessage, kStopPoll, kStartPoll, kPause };
  Kind kind;
  std::chrono::milliseconds at;
};

inline constexpr char16_t kTestTitle[] = u"Veltaro Racing PC Link";
inline constexpr char16_t kTestApplicationName[] = u"VeltaroPCLink";

class RecordingHost final : public UploadHost {
 public:
  RecordingHost(sim::SimulatedAdapter& adapter, std::atomic<int>& refreshPending)
      : adapter_(adapter), refreshPending_(refreshPending) {}

  void SetStatusText(const std::u16string& text) override;
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override;
  void StopPoll() override;
  void StartPoll(int periodMs) override;
  void Pause(int milliseconds) override;
  std::u16string ApplicationName() override { return kTestApplicationName; }

  std::vector<std::u16string> statusTexts;
  std::vector<ShownMessage> messages;
  std::vector<HostEvent> events;
  std::vector<int> startPeriods;
  std::vector<int> refreshPendingAtStart;  // refreshPending when StartPoll came
  std::vector<int> pauses;
  int stopCalls = 0;
  // What the link had seen when the poll was stopped.
  std::size_t writesAtStop = 0;
  int purgesAtStop = 0;
  // Runs inside StopPoll: lets a test change the image between the passes.
  std::function<void()> onStopPoll;

  std::vector<HostEvent::Kind> EventKinds() const;

 private:
  void Record(HostEvent::Kind kind);
  sim::SimulatedAdapter& adapter_;
  std::atomic<int>& refreshPending_;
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

// An upload's surroundings: the link open on the simulated adapter, the
// receive buffer, the controller flags and an executable folder.
class UploadBench {
 public:
  explicit UploadBench(Line line = Line::kEchoing);
  ~UploadBench();
  UploadBench(const UploadBench&) = delete;
  UploadBench& operator=(const UploadBench&) = delete;

  // Puts the sample ESC or Program Box behind the adapter, opens the link
  // and forgets what the open did.
  void AttachEsc();
  void AttachBox();

  // Writes exeDir/Firmware/<name><extension>.
  std::filesystem::path WriteImage(const std::string& name, const std::string& extension,
                                   const std::string& content);
  std::filesystem::path FirmwareDir() const { return dir.path() / "Firmware"; }
  // Points the bench at the shipped Firmware folder and selects <name>.
  // Returns the image's content; empty when there is no such image.
  std::string UseShippedImage(const std::string& name, const std::string& extension);
  // Holds the file open for writing under an exclusive lock, as a program
  // writing it would, until the bench ends.
  void HoldForWriting(const std::filesystem::path& path);

  UploadContext Context();
  void RunEsc();
  void RunBox();

  // The writes after the opening sequence: the packets as sent.
  std::vector<Bytes> PacketWrites(std::size_t openingWrites) const;
  // How many writes were exactly `bytes`.
  int WritesEqualTo(const Bytes& bytes) const;
  std::chrono::milliseconds Now() const;

  TempDir dir;
  std::filesystem::path exeDir;
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend backend{adapter};
  EchoLessBackend echoLess{backend};
  SerialLink link;
  std::array<std::uint8_t, 512> rx{};
  std::atomic<int> refreshPending{0};
  RecordingHost host{adapter, refreshPending};
  // The context's inputs; tests change them before a run.
  int deviceKind = 0;
  int linkStage = 2;
  std::optional<std::u16string> selected = u"Image";
  // What the last run returned.
  UploadOutcome outcome;

 private:
  std::vector<std::shared_ptr<void>> held_;
};

// ---- How an upload ended ------------------------------------------------------------

// Refused by a check: one error box with `caption`, the poll timer never
// stopped or started, refreshPending untouched, the link never used.
void ExpectRefused(const UploadBench& bench, std::u16string_view text, std::u16string_view caption);
// Failed after the poll stop: one box captioned with the title and `icon`,
// then the poll restarted at 300 ms with refreshPending already 1.
void ExpectFailedAfterStop(const UploadBench& bench, std::u16string_view text, MessageIcon icon);
// Completed: no box; the completion text, the 2000 ms pause, then the poll
// restarted at 300 ms with refreshPending already 1.
void ExpectCompleted(const UploadBench& bench, std::u16string_view completeText);
// One check of an upload and the bench that fails it first: each row mends
// the first fault of the row before it.
struct CheckRow {
  int kind;
  bool selected;
  const char* file;  // the image's content; null: no file
  const char16_t* text;
};
// Runs the ESC (esc) or Program Box upload on a fresh bench for each row:
// exactly one box, with the row's text, and the poll timer never stopped.
void ExpectChecksInOrder(bool esc, std::span<const CheckRow> rows);

// Virtual milliseconds from the poll stop to the first event of `kind`
// after it.
std::chrono::milliseconds TimeFromStopTo(const UploadBench& bench, HostEvent::Kind kind);

// ---- Image makers ---------------------------------------------------------------

// The text of `bytes` as upper-case hex pairs.
std::string HexText(const Bytes& bytes);
// An Intel-HEX-shaped ESC line ':LLAAAATT<data>CC' (the simulated ESC
// frames a packet by its length byte); its packet is 0x3A, LL, AAAA, TT, the
// data and CC: data.size() + 6 bytes.
std::string EscLine(const Bytes& data, std::uint16_t address = 0, std::uint8_t type = 0);
inline constexpr char kEscEndLine[] = ":00000001FF";

// Decodes an ESC image's lines into packets, independently of the code
// under test: LF or CR LF line ends, pairs after the ':'.
std::vector<Bytes> EscPacketsOf(const std::string& image);
// Decodes a Program Box image's hex text and cuts it into its records.
std::vector<Bytes> BoxRecordsOf(const std::string& image);
Bytes Concatenate(const std::vector<Bytes>& parts);

// The folder that holds the shipped Firmware folder (VELTARO_BIN_DIR).
std::filesystem::path ShippedBinDir();

}  // namespace veltaro::test
