/*
 * Runs whole uploads against a simulated adapter and device, and checks how they ended. A bench is
 * used in order: Attach sets the profile and opens the port, WriteImage puts a file into the
 * scratch folder, and Run prepares a plan from the selected image and uploads it. Run leaves its
 * results in prepared, report and observer, which the Expect functions compare with each other and
 * with the adapter's log. The image makers at the end build and split image text without calling
 * the parsers, so tests can hold the two against each other.
 */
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
  // A name already taken and a folder that cannot be made both come back as false, and each leads
  // to another name. If all 100 tries fail, path_ stays empty.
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
  // With an error code remove_all does not throw a filesystem error, which would end the program
  // if it left a destructor. An empty path_ means no folder was made.
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

// ---- RecordingObserver --------------------------------------------------------------

void RecordingObserver::Progress(std::uint32_t sent, std::uint32_t total) {
  // The report is stored before the limit is checked, so stopAfter = 2 raises stop during the
  // second report. A negative stopAfter never stops the upload.
  reports.push_back({sent, total, std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now())});
  if (stopAfter >= 0 && static_cast<int>(reports.size()) >= stopAfter) stop.store(true);
}

// ---- EchoLessBackend ----------------------------------------------------------------

namespace {

// Wraps a port so that the code above it sees a line without echo. Reads and purges pass straight
// through; just Write differs.
class EchoLessPort final : public PortHandle {
 public:
  explicit EchoLessPort(std::unique_ptr<PortHandle> inner) : inner_(std::move(inner)) {}
  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    return inner_->Read(buffer, count, timeoutMs);
  }
  // Swallows the echo, which the simulated line sends back at once.
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    // Exactly as many bytes as were written are read back and dropped. Any left behind would be
    // taken by the next Read as the start of the device's answer. If they cannot be read, the
    // write itself counts as failed.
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
  // When the inner port does not open, the caller gets null, and osError as the inner backend left
  // it.
  auto inner = inner_.OpenPort(portName, osError);
  if (!inner) return nullptr;
  return std::make_unique<EchoLessPort>(std::move(inner));
}

// ---- UploadBench --------------------------------------------------------------------

UploadBench::UploadBench(Line line)
    : link(line == Line::kEchoLess ? static_cast<PortBackend&>(echoLess) : backend) {
  // An ofstream creates a file but not its folder, so the folder has to exist before the first
  // WriteImage.
  fs::create_directories(FirmwareDir());
  exeDir = dir.path();
}

UploadBench::~UploadBench() = default;

// The writer is kept in held_ because letting go of it would release the file. It is void so that
// ASSERT_TRUE can return from it.
void UploadBench::HoldForWriting(const fs::path& path) {
  std::shared_ptr<void> writer = OpenAsWriter(path);
  ASSERT_TRUE(writer) << path;
  held_.push_back(std::move(writer));
}

// The profile is kept as a pointer, so it must outlive its use by the bench. The log is cleared
// last, after the port was opened, so that what a test finds there comes from the upload.
void UploadBench::Attach(const DeviceProfile& deviceProfile) {
  profile = &deviceProfile;
  if (deviceProfile.kind == DeviceKind::kBox) {
    adapter.Attach(sim::MakeSampleBox());
  } else {
    adapter.Attach(sim::MakeSampleEsc());
  }
  link.OpenAdapterPort();
  adapter.ClearLog();
}

fs::path UploadBench::WriteImage(const std::string& name, const std::string& extension,
                                 const std::string& content) {
  const fs::path path = FirmwareDir() / (name + extension);
  // Binary mode keeps CR LF and lone CR bytes as the test wrote them, and truncation lets a second
  // call replace the image. The stream closes on return, so the content is on file before Run
  // reads it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

// Takes the extension from the profile and therefore needs Attach first.
fs::path UploadBench::WriteImage(const std::string& content) {
  return WriteImage("Image", ToUtf8(std::u16string(profile->imageExtension)), content);
}

// No value means either that nothing is selected or that FirmwareImagePath refused the name.
std::optional<fs::path> UploadBench::ImagePath() const {
  if (!selected) return std::nullopt;
  return FirmwareImagePath(exeDir, *selected, profile->imageExtension);
}

// The old report is dropped before the refusal check, so a refused run cannot show the result of
// an earlier one. The betweenPasses hook runs when the plan exists but nothing has been sent,
// which lets a test change the file in that gap; the start time is taken after it.
void UploadBench::Run() {
  prepared = PrepareUpload(*profile, ImagePath());
  report.reset();
  if (!prepared.plan) return;
  if (betweenPasses) betweenPasses();
  startedAt = Now();
  report = Upload(link, *profile, *prepared.plan, observer, &observer.stop);
  endedAt = Now();
}

// Leaves out the first openingWrites writes: of 5 writes with 2 opening ones, the last 3 remain.
// The early return also keeps the range from starting beyond its end.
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

void ExpectRefused(const UploadBench& bench, ImageRefusal refusal) {
  // A refusal has to come before any contact with the device, hence no report, no write and no
  // purge.
  ASSERT_TRUE(bench.prepared.refusal.has_value()) << "prepared a plan";
  EXPECT_EQ(*bench.prepared.refusal, refusal);
  EXPECT_FALSE(bench.prepared.plan.has_value());
  EXPECT_FALSE(bench.report.has_value());
  EXPECT_TRUE(bench.adapter.writes().empty());
  EXPECT_EQ(bench.adapter.purges(), 0);
}

// The last progress report holds the running sum, so it must equal bytesSent, or zero if no packet
// was reported. Reading the plan is fine here because Run makes a report only when there is one.
void ExpectFailed(const UploadBench& bench, UploadFault fault) {
  ASSERT_TRUE(bench.report.has_value()) << "refused before the upload";
  EXPECT_EQ(bench.report->status, UploadStatus::kFailed);
  EXPECT_EQ(bench.report->fault, fault);
  EXPECT_EQ(bench.report->bytesTotal, bench.prepared.plan->totalBytes());
  // Every acknowledged byte was reported, and nothing more.
  const std::uint32_t reported = bench.observer.reports.empty() ? 0 : bench.observer.reports.back().sent;
  EXPECT_EQ(bench.report->bytesSent, reported);
  EXPECT_TRUE(bench.link.IsOpen());  // an upload never closes the port
}

void ExpectCompleted(const UploadBench& bench) {
  ASSERT_TRUE(bench.report.has_value()) << "refused: " << static_cast<int>(*bench.prepared.refusal);
  EXPECT_EQ(bench.report->status, UploadStatus::kCompleted);
  EXPECT_EQ(bench.report->fault, UploadFault::kNone);
  EXPECT_EQ(bench.report->bytesTotal, bench.prepared.plan->totalBytes());
  EXPECT_EQ(bench.report->bytesSent, bench.report->bytesTotal);
  // One report per packet, each the running sum of the packets so far.
  const PacketPlan& plan = *bench.prepared.plan;
  // The reports are indexed by packet below, so their number is asserted first. Packets of 7 and 6
  // bytes must give reports of 7 and 13, both with a total of 13.
  ASSERT_EQ(bench.observer.reports.size(), plan.packetCount());
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < plan.packetCount(); ++i) {
    sum += static_cast<std::uint32_t>(plan.packet(i).size());
    EXPECT_EQ(bench.observer.reports[i].sent, sum) << i;
    EXPECT_EQ(bench.observer.reports[i].total, plan.totalBytes()) << i;
  }
  EXPECT_TRUE(bench.link.IsOpen());
}

// ---- Image makers ---------------------------------------------------------------------

std::string HexText(const Bytes& bytes) {
  // Upper case, since the parsers refuse lower case digits.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

// The last byte brings the sum of the record to zero modulo 256. For the data byte 0x11 at address
// 0 with type 0, the bytes 01 00 00 00 11 add up to 0x12, the checksum is 0xEE and the line is
// ":0100000011EE". The caller adds the line break, and data must stay within 255 bytes to fit the
// count byte.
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

// For well-formed digits only: lower case passes, a last unpaired digit is dropped, and text that
// is no number makes std::stoi throw.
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
    start = end + 1;
    // Must come before substr(1), which throws on an empty string.
    if (line.empty()) continue;  // a blank line makes no packet
    Bytes packet = {0x3A};
    const Bytes data = DecodeHex(line.substr(1));
    packet.insert(packet.end(), data.begin(), data.end());
    packets.push_back(packet);
  }
  return packets;
}

std::vector<Bytes> BoxRecordsOf(const std::string& image) {
  std::string digits = image;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  const Bytes bytes = DecodeHex(digits);
  std::vector<Bytes> records;
  for (std::size_t at = 0; at + 1 < bytes.size();) {
    // The two length bytes are part of the record, so 00 02 AB CD gives 2 + 0 + 2 = 4. A record
    // that announces more than is left is cut at the end of the image. The length is at least 2,
    // so the loop moves on even over empty records.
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
  // The variable may be unset, and a path must not be built from a null pointer; an empty path
  // stands for "not set".
  const char* dir = std::getenv("VELTARO_BIN_DIR");
  return dir ? fs::path(dir) : fs::path();
}

// Returns the file's content, or an empty string if the folder is not set or the file does not
// open. The bench changes only after the file has opened; from then on ImagePath looks in the
// shipped folder.
std::string UploadBench::UseShippedImage(const std::string& name, const std::string& extension) {
  const std::filesystem::path bin = ShippedBinDir();
  if (bin.empty()) return {};
  std::ifstream in(bin / "Firmware" / (name + extension), std::ios::binary);
  if (!in) return {};
  exeDir = bin;
  selected = ToUtf16(name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace veltaro::test
