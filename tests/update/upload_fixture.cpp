#include "tests/update/upload_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "base/text.h"
#include "sim/sample_devices.h"

namespace veltaro::test {
namespace fs = std::filesystem;

// A random name, tried until one is new: create_directory reports whether
// it made the folder, so two tests never share one.
TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("veltaro-update-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

// ---- RecordingHost ----------------------------------------------------------------

void RecordingHost::Record(HostEvent::Kind kind) {
  events.push_back({kind, std::chrono::duration_cast<std::chrono::milliseconds>(adapter_.Now())});
}

void RecordingHost::SetStatusText(const std::u16string& text) {
  statusTexts.push_back(text);
  Record(HostEvent::Kind::kStatus);
}

void RecordingHost::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                MessageIcon icon) {
  messages.push_back({text, caption, icon});
  Record(HostEvent::Kind::kMessage);
}

void RecordingHost::StopPoll() {
  ++stopCalls;
  writesAtStop = adapter_.writes().size();
  purgesAtStop = adapter_.purges();
  Record(HostEvent::Kind::kStopPoll);
  if (onStopPoll) onStopPoll();
}

void RecordingHost::StartPoll(int periodMs) {
  startPeriods.push_back(periodMs);
  refreshPendingAtStart.push_back(refreshPending_.load());
  Record(HostEvent::Kind::kStartPoll);
}

void RecordingHost::Pause(int milliseconds) {
  pauses.push_back(milliseconds);
  Record(HostEvent::Kind::kPause);
  adapter_.Advance(std::chrono::milliseconds(milliseconds));
}

std::vector<HostEvent::Kind> RecordingHost::EventKinds() const {
  std::vector<HostEvent::Kind> kinds;
  for (const HostEvent& event : events) kinds.push_back(event.kind);
  return kinds;
}

// ---- EchoLessBackend ----------------------------------------------------------------

namespace {

class EchoLessPort final : public PortHandle {
 public:
  explicit EchoLessPort(std::unique_ptr<PortHandle> inner) : inner_(std::move(inner)) {}
  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    return inner_->Read(buffer, count, timeoutMs);
  }
  // Swallows the echo, which the simulated line sends back at once.
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    if (!inner_->Write(bytes, count)) return false;
    Bytes echo(count);
    return inner_->Read(echo.data(), count, 0);
  }
  bool Purge() override { return inner_->Purge(); }

 private:
  std::unique_ptr<PortHandle> inner_;
};

}  // namespace

std::unique_ptr<PortHandle> EchoLessBackend::OpenPort(const std::u16string& portName,
                                                      int& osError) {
  auto inner = inner_.OpenPort(portName, osError);
  if (!inner) return nullptr;
  return std::make_unique<EchoLessPort>(std::move(inner));
}

// ---- UploadBench --------------------------------------------------------------------

UploadBench::UploadBench(Line line)
    : link(line == Line::kEchoLess ? static_cast<PortBackend&>(echoLess) : backend) {
  fs::create_directories(FirmwareDir());
  exeDir = dir.path();
}

UploadBench::~UploadBench() = default;

void UploadBench::HoldForWriting(const fs::path& path) {
  std::shared_ptr<void> writer = OpenAsWriter(path);
  ASSERT_TRUE(writer) << path;
  held_.push_back(std::move(writer));
}

void UploadBench::AttachEsc() {
  adapter.Attach(sim::MakeSampleEsc());
  link.OpenAdapterPort();
  adapter.ClearLog();
  deviceKind = 1;
}

void UploadBench::AttachBox() {
  adapter.Attach(sim::MakeSampleBox());
  link.OpenAdapterPort();
  adapter.ClearLog();
  deviceKind = 2;
}

fs::path UploadBench::WriteImage(const std::string& name, const std::string& extension,
                                 const std::string& content) {
  const fs::path path = FirmwareDir() / (name + extension);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

UploadContext UploadBench::Context() {
  return {link, rx, deviceKind, linkStage, refreshPending, kTestTitle, exeDir, selected};
}

void UploadBench::RunEsc() {
  UploadContext context = Context();
  outcome = UploadEscFirmware(context, host);
}

void UploadBench::RunBox() {
  UploadContext context = Context();
  outcome = UploadBoxFirmware(context, host);
}

std::vector<Bytes> UploadBench::PacketWrites(std::size_t openingWrites) const {
  std::vector<Bytes> all = adapter.writes();
  if (all.size() <= openingWrites) return {};
  return std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(openingWrites), all.end());
}

int UploadBench::WritesEqualTo(const Bytes& bytes) const {
  const std::vector<Bytes> all = adapter.writes();
  return static_cast<int>(std::count(all.begin(), all.end(), bytes));
}

std::chrono::milliseconds UploadBench::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(adapter.Now());
}

// ---- How an upload ended ----------------------------------------------------------------

void ExpectRefused(const UploadBench& bench, std::u16string_view text, std::u16string_view caption) {
  const RecordingHost& host = bench.host;
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, text);
  EXPECT_EQ(host.messages[0].caption, caption);
  EXPECT_EQ(host.messages[0].icon, MessageIcon::kError);
  EXPECT_EQ(bench.outcome.result, UploadResult::kRefused);
  EXPECT_EQ(bench.outcome.message, text);
  EXPECT_EQ(host.stopCalls, 0);
  EXPECT_TRUE(host.startPeriods.empty());
  EXPECT_TRUE(host.statusTexts.empty());
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_EQ(bench.refreshPending.load(), 0);
  EXPECT_TRUE(bench.adapter.writes().empty());
  EXPECT_EQ(bench.adapter.purges(), 0);
}

void ExpectFailedAfterStop(const UploadBench& bench, std::u16string_view text, MessageIcon icon) {
  const RecordingHost& host = bench.host;
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, text);
  EXPECT_EQ(host.messages[0].caption, kTestTitle);
  EXPECT_EQ(host.messages[0].icon, icon);
  EXPECT_EQ(bench.outcome.result, UploadResult::kFailed);
  EXPECT_EQ(bench.outcome.message, text);
  EXPECT_EQ(host.stopCalls, 1);
  EXPECT_EQ(host.writesAtStop, 0u);  // nothing touched the link before the stop
  EXPECT_EQ(host.purgesAtStop, 0);
  EXPECT_EQ(host.startPeriods, std::vector<int>{300});
  EXPECT_EQ(host.refreshPendingAtStart, std::vector<int>{1});
  EXPECT_TRUE(host.pauses.empty());
  // The box first; polling resumes only once it was closed.
  const auto kinds = host.EventKinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), HostEvent::Kind::kStopPoll);
  EXPECT_EQ(kinds[kinds.size() - 2], HostEvent::Kind::kMessage);
  EXPECT_EQ(kinds.back(), HostEvent::Kind::kStartPoll);
  EXPECT_TRUE(bench.link.IsOpen());  // an upload never closes the port
}

void ExpectCompleted(const UploadBench& bench, std::u16string_view completeText) {
  const RecordingHost& host = bench.host;
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(bench.outcome.result, UploadResult::kCompleted);
  EXPECT_EQ(bench.outcome.message, completeText);
  EXPECT_EQ(bench.outcome.bytesSent, bench.outcome.bytesTotal);
  EXPECT_EQ(host.stopCalls, 1);
  EXPECT_EQ(host.writesAtStop, 0u);
  EXPECT_EQ(host.purgesAtStop, 0);
  ASSERT_FALSE(host.statusTexts.empty());
  EXPECT_EQ(host.statusTexts.back(), completeText);
  EXPECT_EQ(host.pauses, std::vector<int>{2000});
  EXPECT_EQ(host.startPeriods, std::vector<int>{300});
  EXPECT_EQ(host.refreshPendingAtStart, std::vector<int>{1});
  const auto kinds = host.EventKinds();
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds.front(), HostEvent::Kind::kStopPoll);
  EXPECT_EQ(kinds[kinds.size() - 3], HostEvent::Kind::kStatus);
  EXPECT_EQ(kinds[kinds.size() - 2], HostEvent::Kind::kPause);
  EXPECT_EQ(kinds.back(), HostEvent::Kind::kStartPoll);
  // The pause ran on the clock before the poll came back.
  EXPECT_EQ(host.events.back().at - host.events[host.events.size() - 2].at,
            std::chrono::milliseconds(2000));
  EXPECT_TRUE(bench.link.IsOpen());
}

std::chrono::milliseconds TimeFromStopTo(const UploadBench& bench, HostEvent::Kind kind) {
  const auto& events = bench.host.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != HostEvent::Kind::kStopPoll) continue;
    for (std::size_t j = i + 1; j < events.size(); ++j) {
      if (events[j].kind == kind) return events[j].at - events[i].at;
    }
  }
  ADD_FAILURE() << "no poll stop followed by the event";
  return {};
}

// ---- Image makers ---------------------------------------------------------------------

std::string HexText(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

std::string EscLine(const Bytes& data, std::uint16_t address, std::uint8_t type) {
  Bytes record = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                  static_cast<std::uint8_t>(address & 0xFF), type};
  record.insert(record.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
  record.push_back(static_cast<std::uint8_t>(0x100 - sum));
  return ":" + HexText(record);
}

namespace {

Bytes DecodeHex(const std::string& text) {
  Bytes bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

std::vector<Bytes> EscPacketsOf(const std::string& image) {
  std::vector<Bytes> packets;
  std::size_t start = 0;
  while (start < image.size()) {
    std::size_t end = image.find('\n', start);
    if (end == std::string::npos) end = image.size();
    std::string line = image.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Bytes packet = {0x3A};
    const Bytes data = DecodeHex(line.substr(1));
    packet.insert(packet.end(), data.begin(), data.end());
    packets.push_back(packet);
    start = end + 1;
  }
  return packets;
}

std::vector<Bytes> BoxRecordsOf(const std::string& image) {
  std::string digits = image;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  const Bytes bytes = DecodeHex(digits);
  std::vector<Bytes> records;
  for (std::size_t at = 0; at + 1 < bytes.size();) {
    const std::size_t length =
        std::min<std::size_t>(2 + 256u * bytes[at] + bytes[at + 1], bytes.size() - at);
    records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return records;
}

Bytes Concatenate(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

fs::path ShippedBinDir() {
  const char* dir = std::getenv("VELTARO_BIN_DIR");
  return dir ? fs::path(dir) : fs::path();
}

std::string UploadBench::UseShippedImage(const std::string& name, const std::string& extension) {
  const std::filesystem::path bin = ShippedBinDir();
  if (bin.empty()) return {};
  std::ifstream in(bin / "Firmware" / (name + extension), std::ios::binary);
  if (!in) return {};
  exeDir = bin;
  selected = ToUtf16(name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ExpectChecksInOrder(bool esc, std::span<const CheckRow> rows) {
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
    UploadBench bench;
    esc ? bench.AttachEsc() : bench.AttachBox();
    bench.deviceKind = row.kind;
    if (!row.selected) bench.selected.reset();
    if (row.file) bench.WriteImage("Image", esc ? ".eup" : ".xup", row.file);
    esc ? bench.RunEsc() : bench.RunBox();
    ASSERT_EQ(bench.host.messages.size(), 1u);
    EXPECT_EQ(bench.host.messages[0].text, row.text);
    EXPECT_EQ(bench.outcome.result, UploadResult::kRefused);
    EXPECT_EQ(bench.outcome.message, row.text);
    EXPECT_EQ(bench.host.stopCalls, 0);
  }
}

}  // namespace veltaro::test
