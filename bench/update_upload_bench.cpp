// Upload speed over a real pseudo-terminal, against the line's own limit.
//
// A child process serves the simulated device on a pseudo-terminal with
// wire timing (10 bit times per byte at 19200 baud); this process is the PC
// side only: the Linux port backend and the serial link on the slave side,
// running the real upload code. For a 32 KiB ESC image and a 128 KiB
// Program Box image it prints, per run and as medians:
//   bound     every byte the PC sent plus every byte the device answered,
//             at 10 bit times per byte (counted from what actually crossed)
//   measured  from the start of the upload to the engine's completed report
//             (the window's pause after it is not included)
//   ratio     measured / bound (target: at most 1.03)
//   pc s      of the time over the bound, what the PC itself took between an
//             answer and its next write
//   line s    the rest of the time over the bound: the device server's and
//             the pseudo-terminal's latency in turning the line around
//   cpu       this process's CPU time as a share of the wall time (target:
//             under 2%; the PC side must not busy-wait)
//
// The PC side and the device server take turns on the half-duplex line and
// never run at the same time, so by default both are kept on one CPU: on a
// virtual machine, waking a halted CPU for every turn of the line costs
// far more than the upload itself (see the "any-cpu" figures).
//
//   update_upload_bench [runs] [esc|box|both] [one-cpu|any-cpu]
//                       (default: 3 runs of both images on one CPU)
#include <sched.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "link/device_commands.h"
#include "link/posix_port_backend.h"
#include "link/serial_link.h"
#include "sim/pty_server.h"
#include "sim/sample_devices.h"
#include "tools/firmware_writer.h"
#include "update/firmware_image.h"
#include "update/prepare_upload.h"
#include "update/upload.h"

namespace {

using namespace veltaro;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEscImageDataBytes = 32 * 1024;
constexpr std::uint32_t kSeed = 2024;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What crossed the port, and how long the PC itself took between an
// answer and its next write (the rest of the time is the line, the device
// server and the pseudo-terminal).
struct PortTally {
  std::size_t written = 0;
  std::size_t read = 0;
  Clock::duration pcGaps{};
  std::optional<Clock::time_point> lastReadEnd;
};

class CountingPort final : public PortHandle {
 public:
  CountingPort(std::unique_ptr<PortHandle> inner, PortTally& tally)
      : inner_(std::move(inner)), tally_(tally) {}
  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    const bool ok = inner_->Read(buffer, count, timeoutMs);
    if (ok) {
      tally_.read += count;
      tally_.lastReadEnd = Clock::now();
    }
    return ok;
  }
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    if (tally_.lastReadEnd) tally_.pcGaps += Clock::now() - *tally_.lastReadEnd;
    tally_.lastReadEnd.reset();
    const bool ok = inner_->Write(bytes, count);
    if (ok) tally_.written += count;
    return ok;
  }
  bool Purge() override { return inner_->Purge(); }

 private:
  std::unique_ptr<PortHandle> inner_;
  PortTally& tally_;
};

class CountingBackend final : public PortBackend {
 public:
  void ListPorts(PortList& ports) override { inner_.ListPorts(ports); }
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override {
    auto port = inner_.OpenPort(portName, osError);
    if (!port) return nullptr;
    return std::make_unique<CountingPort>(std::move(port), tally);
  }
  PortTally tally;

 private:
  PosixPortBackend inner_{"/nonexistent-sys", "/dev"};
};

struct Figures {
  std::size_t sent = 0;
  std::size_t answered = 0;
  double boundSeconds = 0;
  double measuredSeconds = 0;
  double cpuSeconds = 0;
  double pcGapSeconds = 0;
  double ratio() const { return measuredSeconds / boundSeconds; }
  double cpuShare() const { return cpuSeconds / measuredSeconds; }
};

struct Job {
  const char* name;
  const char* label;
  const DeviceProfile& profile;
  std::u16string fileName;
};

// Progress is not what is measured here.
class QuietObserver final : public UploadObserver {
 public:
  void Progress(std::uint32_t, std::uint32_t) override {}
};

std::unique_ptr<sim::Device> MakeDevice(DeviceKind deviceKind) {
  if (deviceKind == DeviceKind::kEsc) return sim::MakeSampleEsc();
  return sim::MakeSampleBox();
}

std::optional<Figures> RunOnce(const Job& job, const std::filesystem::path& exeDir) {
  sim::PtyServer server(MakeDevice(job.profile.kind), /*wireTiming=*/true);
  int error = 0;
  if (!server.Open(error)) {
    std::fprintf(stderr, "cannot create a pseudo-terminal (errno %d)\n", error);
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    server.Run();
    _exit(0);
  }

  std::optional<Figures> figures;
  {
    CountingBackend backend;
    SerialLink link(backend);
    if (link.Open(ToUtf16(server.slavePath().substr(std::string("/dev/").size())))) {
      const PreparedUpload prepared =
          PrepareUpload(job.profile, FirmwareImagePath(exeDir, job.fileName, job.profile.imageExtension));
      if (!prepared.plan) {
        std::fprintf(stderr, "%s: image refused: %s\n", job.label,
                     ToUtf8(std::u16string(RefusalText(job.profile, *prepared.refusal))).c_str());
      } else {
        QuietObserver observer;
        backend.tally = {};
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        const UploadReport report = Upload(link, job.profile, *prepared.plan, observer);
        const auto completedAt = Clock::now();
        const double cpuAtCompletion = CpuSeconds();
        if (report.status == UploadStatus::kCompleted) {
          Figures f;
          f.sent = backend.tally.written;
          f.answered = backend.tally.read - backend.tally.written;  // everything sent is echoed
          const double byteSeconds = double(cmd::kBitsPerByte) / cmd::kBaudRate;
          f.boundSeconds = double(f.sent + f.answered) * byteSeconds;
          f.measuredSeconds = std::chrono::duration<double>(completedAt - start).count();
          f.cpuSeconds = cpuAtCompletion - cpuStart;
          f.pcGapSeconds = std::chrono::duration<double>(backend.tally.pcGaps).count();
          figures = f;
        } else {
          std::fprintf(stderr, "%s: upload failed: %s\n", job.label,
                       ToUtf8(std::u16string(ReportText(job.profile, report))).c_str());
        }
      }
    } else {
      std::fprintf(stderr, "cannot open %s\n", server.slavePath().c_str());
    }
  }
  server.Stop();
  int status = 0;
  waitpid(child, &status, 0);
  return figures;
}

void PrintRow(const char* label, const char* run, const Figures& f) {
  const double over = f.measuredSeconds - f.boundSeconds;
  std::printf("%-20s %-7s %8zu %8zu %8.3f %9.3f %7.4f %7.3f %7.3f %7.3f %8.3f%%\n", label, run,
              f.sent, f.answered, f.boundSeconds, f.measuredSeconds, f.ratio(), f.pcGapSeconds,
              over - f.pcGapSeconds, f.cpuSeconds, 100.0 * f.cpuShare());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The largest Program Box image the writer makes within the image capacity.
std::string LargestBoxImage(std::size_t& decodedBytes) {
  for (std::size_t data = kBoxImageCapacity; data > 0; --data) {
    std::string image = MakeBoxImage({0x01, 0x00, 0x02, 0x09}, data, kSeed);
    if (image.empty()) continue;
    decodedBytes = (image.size() - 1) / 2;
    return image;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string only = argc > 2 && std::string(argv[2]) != "both" ? argv[2] : "";
  const bool oneCpu = !(argc > 3 && std::string(argv[3]) == "any-cpu");
  int cpu = -1;
  if (oneCpu) {
    // The forked device server inherits the mask.
    cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) cpu = -1;
  }

  std::string dirTemplate = (std::filesystem::temp_directory_path() / "veltaro-bench-XXXXXX").string();
  if (!mkdtemp(dirTemplate.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dirTemplate;
  std::filesystem::create_directories(dir / "Firmware");
  std::size_t boxBytes = 0;
  const std::string escImage = MakeEscImage({0x45, 0x3C, 0x01, 0x09}, kEscImageDataBytes, kSeed);
  const std::string boxImage = LargestBoxImage(boxBytes);
  std::ofstream(dir / "Firmware" / "BenchEsc.eup", std::ios::binary) << escImage;
  std::ofstream(dir / "Firmware" / "BenchBox.xup", std::ios::binary) << boxImage;
  const std::filesystem::path& exeDir = dir;

  std::printf("Upload over a pseudo-terminal at %d baud, %d bit times per byte, %d run(s)\n",
              cmd::kBaudRate, cmd::kBitsPerByte, runs);
  if (cpu >= 0) {
    std::printf("PC side and device server both on CPU %d\n", cpu);
  } else {
    std::printf("PC side and device server on any CPU\n");
  }
  std::printf("ESC image: %zu data bytes, %u bytes sent as packets; Program Box image: %zu bytes\n\n",
              kEscImageDataBytes, EscImageSize(escImage), boxBytes);
  std::printf("%-20s %-7s %8s %8s %8s %9s %7s %7s %7s %7s %9s\n", "image", "run", "sent",
              "answered", "bound s", "measured", "ratio", "pc s", "line s", "cpu s", "cpu/wall");

  const Job jobs[] = {
      {"esc", "ESC 32 KiB", kEscProfile, u"BenchEsc"},
      {"box", "Program Box 128 KiB", kBoxProfile, u"BenchBox"},
  };
  int status = 0;
  for (const Job& job : jobs) {
    if (!only.empty() && only != job.name) continue;
    std::vector<Figures> all;
    for (int run = 1; run <= runs; ++run) {
      const auto figures = RunOnce(job, exeDir);
      if (!figures) {
        status = 1;
        continue;
      }
      PrintRow(job.label, std::to_string(run).c_str(), *figures);
      std::fflush(stdout);
      all.push_back(*figures);
    }
    if (all.empty()) continue;
    Figures median = all.front();
    auto pick = [&](auto member) {
      std::vector<double> values;
      for (const Figures& f : all) values.push_back(f.*member);
      return Median(values);
    };
    median.measuredSeconds = pick(&Figures::measuredSeconds);
    median.boundSeconds = pick(&Figures::boundSeconds);
    median.cpuSeconds = pick(&Figures::cpuSeconds);
    median.pcGapSeconds = pick(&Figures::pcGapSeconds);
    PrintRow(job.label, "median", median);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
