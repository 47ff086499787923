#include "link/posix_port_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include "base/text.h"
#include "base/unique_fd.h"
#include "link/device_commands.h"
#include "link/system_ports.h"

namespace veltaro {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Reads one sysfs property file, without its trailing line break.
std::optional<std::string> ReadProperty(const fs::path& dir, const char* name) {
  const UniqueFd fd(open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[256];
  ssize_t length;
  do {
    length = read(fd.get(), buffer, sizeof buffer);
  } while (length < 0 && errno == EINTR);
  if (length < 0) return std::nullopt;
  std::string value(buffer, static_cast<std::size_t>(length));
  if (const auto end = value.find('\n'); end != std::string::npos) value.erase(end);
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

std::optional<unsigned> ReadHexProperty(const fs::path& dir, const char* name) {
  const auto text = ReadProperty(dir, name);
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : *text) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= c - '0';
    else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
    else return std::nullopt;
  }
  return value;
}

// Where a sysfs link points: its target taken from the link's own place,
// without resolving each component again (sysfs directories are no links).
std::optional<fs::path> ResolveLink(const fs::path& link) {
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return std::nullopt;
  const fs::path path(std::string(target, static_cast<std::size_t>(length)));
  return (path.is_absolute() ? path : link.parent_path() / path).lexically_normal();
}

bool OnUsbBus(const fs::path& path) { return path.string().find("/usb") != std::string::npos; }

// The device of a tty on a USB bus: class/tty/<name> leads to the tty's
// directory below its device, whose `device` link names the device. Ttys
// elsewhere (virtual terminals, built-in UARTs) are passed over on the first
// link already, which keeps the pass over all ttys cheap.
std::optional<fs::path> UsbTtyDevice(const fs::path& classEntry) {
  const auto ttyDir = ResolveLink(classEntry);
  if (ttyDir && !OnUsbBus(*ttyDir)) return std::nullopt;
  const auto device = ResolveLink(ttyDir.value_or(classEntry) / "device");
  if (!device || !OnUsbBus(*device)) return std::nullopt;
  return device;
}

// Walks from a tty's device directory upwards to the USB device that holds
// it; stops at the sysfs root.
std::optional<fs::path> FindUsbDevice(fs::path dir, const fs::path& sysRoot) {
  const std::string root = sysRoot.lexically_normal().string();
  for (int depth = 0; depth < 16; ++depth) {
    const std::string path = dir.string();
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) break;
    if (access((dir / "idVendor").c_str(), F_OK) == 0) return dir;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// "ttyUSB2" before "ttyUSB10": compare digit runs by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      const auto na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// The ids and serial number a USB device directory holds; none when it
// is no USB device (an interface, a hub's port).
std::optional<UsbId> ReadUsbIds(const fs::path& usb) {
  const auto vid = ReadHexProperty(usb, "idVendor");
  const auto pid = ReadHexProperty(usb, "idProduct");
  if (!vid || !pid) return std::nullopt;
  return UsbId{static_cast<std::uint16_t>(*vid), static_cast<std::uint16_t>(*pid),
               ToUtf16(ReadProperty(usb, "serial").value_or(""))};
}

// Whether a tty sits below one of a USB device's interfaces
// (<device>/<device>:1.0/ttyUSB0): a serial driver took the device.
bool HasTty(const fs::path& usb) {
  std::error_code ec;
  for (const auto& interface : fs::directory_iterator(usb, ec)) {
    const std::string name = interface.path().filename().string();
    if (name.find(':') == std::string::npos) continue;
    std::error_code inner;
    for (const auto& entry : fs::directory_iterator(interface.path(), inner)) {
      if (entry.path().filename().string().rfind("tty", 0) == 0) return true;
    }
  }
  return false;
}

// One tty on a USB device: its name, its device directory and the USB
// device directory above it, with that device's ids.
struct UsbTty {
  std::string name;
  fs::path device;
  fs::path usb;
  UsbId ids;
};

// Every tty on a USB device, in natural name order.
std::vector<UsbTty> UsbTtys(const fs::path& sysRoot) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "tty", ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<UsbTty> ttys;
  for (const std::string& name : names) {
    const auto device = UsbTtyDevice(sysRoot / "class" / "tty" / name);
    if (!device) continue;
    const auto usb = FindUsbDevice(*device, sysRoot);
    if (!usb) continue;
    auto ids = ReadUsbIds(*usb);
    if (!ids) continue;
    ttys.push_back({name, *device, *usb, std::move(*ids)});
  }
  return ttys;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Round up so that a sub-millisecond rest still waits instead of spinning.
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

class PosixPort final : public PortHandle {
 public:
  explicit PosixPort(UniqueFd fd) : fd_(std::move(fd)) {}
  ~PosixPort() override {
    ioctl(fd_.get(), TIOCNXCL);  // a pty keeps the flag after we close
    flock(fd_.get(), LOCK_UN);
  }  // fd_ closes the port

  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    bool hungUp = false;
    while (got < count) {
      // A raw tty with VMIN = VTIME = 0 reads 0 bytes when none are queued.
      const ssize_t n = read(fd_.get(), buffer + got, count - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;  // EIO: the adapter is gone
      if (hungUp) return false;
      const int wait = RemainingMs(deadline);
      if (wait == 0) return false;
      pollfd p{fd_.get(), POLLIN, 0};
      const int ready = poll(&p, 1, wait);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
      if (ready > 0 && (p.revents & POLLHUP)) hungUp = true;  // drain, then fail
    }
    return true;
  }

  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = write(fd_.get(), bytes + done, count - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;
      pollfd p{fd_.get(), POLLOUT, 0};
      const int ready = poll(&p, 1, -1);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
  }

  bool Purge() override { return tcflush(fd_.get(), TCIOFLUSH) == 0; }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<PortHandle> OpenPosixPort(const fs::path& node, int& osError) {
  osError = 0;
  UniqueFd port;
  do {
    port.reset(open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  } while (!port && errno == EINTR);
  if (!port) {
    osError = errno;
    return nullptr;
  }
  const int fd = port.get();
  auto fail = [&] {
    osError = errno;
    return nullptr;  // `port` closes the descriptor
  };
  // Another program holding the port makes our open fail: flock catches
  // well-behaved serial programs, TIOCEXCL stops later opens by others.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return fail();
  if (ioctl(fd, TIOCEXCL) != 0) return fail();
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B19200) != 0 || cfsetospeed(&tio, B19200) != 0 ||
      tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int error = errno;
    ioctl(fd, TIOCNXCL);
    errno = error;
    return fail();
  }
  return std::make_unique<PosixPort>(std::move(port));
}

PosixPortBackend::PosixPortBackend(fs::path sysRoot, fs::path devDir)
    : sysRoot_(std::move(sysRoot)), devDir_(std::move(devDir)) {}

void PosixPortBackend::ListPorts(PortList& ports) {
  for (const UsbTty& tty : UsbTtys(sysRoot_)) {
    std::string description = ReadProperty(tty.usb, "manufacturer").value_or("");
    const std::string product = ReadProperty(tty.usb, "product").value_or("USB Serial Port");
    if (!description.empty()) description += ' ';
    description += product;

    PortInfo port;
    port.name = ToUtf16((devDir_ / tty.name).string());
    port.node = ToUtf16(tty.device.string());
    port.description = ToUtf16(description);
    port.usb = tty.ids;
    ports.push_back(std::move(port));
  }
}

void PosixPortBackend::ListPortlessAdapters(std::vector<UsbId>& adapters) {
  std::error_code ec;
  std::vector<std::string> names;
  const fs::path bus = sysRoot_ / "bus" / "usb" / "devices";
  for (const auto& entry : fs::directory_iterator(bus, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  for (const std::string& name : names) {
    if (name.find(':') != std::string::npos) continue;  // an interface, not a device
    const fs::path device = ResolveLink(bus / name).value_or(bus / name);
    const auto ids = ReadUsbIds(device);
    if (!ids || ids->vid != cmd::kAdapterVendorId || ids->pid != cmd::kAdapterProductId) continue;
    if (!HasTty(device)) adapters.push_back(*ids);
  }
}

std::unique_ptr<PortHandle> PosixPortBackend::OpenPort(const std::u16string& portName,
                                                       int& osError) {
  osError = 0;
  fs::path relative(ToUtf8(portName));
  // A node as the listing gives it must lie inside the device directory:
  // made relative to it, a node elsewhere starts with "..".
  if (relative.is_absolute()) relative = relative.lexically_relative(devDir_);
  if (relative.empty()) return nullptr;
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return nullptr;
  }
  return OpenPosixPort(devDir_ / relative, osError);
}

std::unique_ptr<PortBackend> MakeSystemPortBackend() {
  return std::make_unique<PosixPortBackend>();
}

std::unique_ptr<PortHandle> OpenNamedPort(const std::u16string& name, int& osError) {
  return OpenPosixPort(ToUtf8(name), osError);
}

}  // namespace veltaro
