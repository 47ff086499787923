#include "link/win32_port_backend.h"

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "base/unique_handle.h"
#include "link/device_commands.h"
#include "link/system_ports.h"

namespace veltaro {
namespace {

using Clock = std::chrono::steady_clock;

// The COM-port device interface class, {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
constexpr GUID kComPortInterfaceClass{
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// Enumeration ends at ERROR_NO_MORE_ITEMS; this bound only keeps a device
// set that fails every member with another error from holding us forever.
constexpr DWORD kMaxInterfaces = 1024;

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(text, text + length);
}

std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// ---- From a setup-services row to a port record ----------------------------

// How the adapter's ids stand in an interface path that Windows reports.
constexpr std::u16string_view kAdapterIdText = u"vid_10c4&pid_ea60";
constexpr std::size_t kIdTextLength = kAdapterIdText.size();  // "vid_hhhh&pid_hhhh"

// The port name in a friendly name: from the first "COM" (or the start when
// there is none) up to, not including, the first ")" after it; empty when
// no ")" follows.
std::u16string PortNameFromFriendlyName(std::u16string_view friendlyName) {
  auto start = friendlyName.find(u"COM");
  if (start == std::u16string_view::npos) start = 0;
  const auto rest = friendlyName.substr(start);
  const auto close = rest.find(u')');
  if (close == std::u16string_view::npos) return {};
  return std::u16string(rest.substr(0, close));
}

// The friendly name without the " (COM...)" that names the port.
std::u16string DescriptionFromFriendlyName(std::u16string_view friendlyName) {
  const auto at = friendlyName.rfind(u" (COM");
  return std::u16string(friendlyName.substr(0, at));
}

// Four lower-case hex digits, as Windows spells ids in interface paths.
std::optional<std::uint16_t> LowerHex4(std::u16string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (char16_t c : text) {
    value <<= 4;
    if (c >= u'0' && c <= u'9') value |= c - u'0';
    else if (c >= u'a' && c <= u'f') value |= c - u'a' + 10;
    else return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The part of the path after the ids and their separator, up to the next
// separator: the USB serial number ("...pid_ea60#0001#{...}" gives 0001).
std::u16string SerialAfter(std::u16string_view path, std::size_t idsEnd) {
  constexpr std::u16string_view kSeparators = u"#+\\";
  const auto start = path.find_first_of(kSeparators, idsEnd);
  if (start == std::u16string_view::npos) return {};
  const auto end = path.find_first_of(kSeparators, start + 1);
  return std::u16string(path.substr(start + 1, end == std::u16string_view::npos
                                                   ? std::u16string_view::npos
                                                   : end - start - 1));
}

std::optional<UsbId> UsbIdFromInterfacePath(std::u16string_view path) {
  // The adapter: its id text exactly as written, anywhere after the first
  // character (a match at the very first character does not count).
  if (const auto at = path.find(kAdapterIdText); at != std::u16string_view::npos && at > 0) {
    return UsbId{cmd::kAdapterVendorId, cmd::kAdapterProductId,
                 SerialAfter(path, at + kIdTextLength)};
  }
  // Any other USB device, for the port listing.
  for (auto at = path.find(u"vid_", 1); at != std::u16string_view::npos;
       at = path.find(u"vid_", at + 1)) {
    const auto ids = path.substr(at, kIdTextLength);
    if (ids.size() < kIdTextLength) break;
    const auto vid = LowerHex4(ids.substr(4, 4));
    const auto pid = LowerHex4(ids.substr(13, 4));
    if (!vid || !pid || (ids[8] != u'&' && ids[8] != u'+') || ids.substr(9, 4) != u"pid_") {
      continue;
    }
    // The adapter's ids count only in the spelling above.
    if (*vid == cmd::kAdapterVendorId && *pid == cmd::kAdapterProductId) continue;
    return UsbId{*vid, *pid, SerialAfter(path, at + kIdTextLength)};
  }
  return std::nullopt;
}

// Owns a device information set; releases it on every pass, since discovery
// runs on every poll tick while no port is open.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The device path of one interface, and the device record that the friendly
// name is read from.
std::optional<std::u16string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData,
                                            SP_DEVINFO_DATA& device) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;
  // DWORD elements keep the detail record aligned as the platform needs.
  std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  device = SP_DEVINFO_DATA{};
  device.cbSize = sizeof device;
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, nullptr, &device)) {
    return std::nullopt;
  }
  // The path ends at its terminating zero, which the zero-filled buffer
  // guarantees even when the platform wrote none.
  const wchar_t* path = detail->DevicePath;
  const auto* end = reinterpret_cast<const wchar_t*>(buffer.data() + buffer.size());
  std::size_t length = 0;
  while (path + length < end && path[length] != L'\0') ++length;
  return FromWide(path, length);
}

std::optional<std::u16string> FriendlyName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  // One element more than asked for: a stored text without its zero still
  // ends inside the buffer.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                         reinterpret_cast<BYTE*>(text.data()), size, nullptr)) {
    return std::nullopt;
  }
  return FromWide(text.data(), std::wstring_view(text.data()).size());
}

// Milliseconds left until `deadline`, rounded up so that a rest below one
// millisecond still waits; 0 once it has passed.
DWORD RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

enum class Direction { kRead, kWrite };

// One overlapped transfer, waited for at most `waitMs` (INFINITE: no
// limit) on the port's own completion event. A transfer still pending when
// the wait ends is cancelled and then waited for, so that the buffer and the
// control block are free again when this returns; the bytes it moved before
// the cancel are counted in `done`. False on an error of the platform; a
// wait that timed out is no error here, the caller sees it in `done`.
//
// Every packet of an upload is a write and two reads, so what each transfer
// costs beyond the transfer itself adds up on the line: the event is made
// once per port (ReadFile and WriteFile reset it when they start), and the
// event handle's low bit tells the system not to post a completion-port
// packet for the transfer, a call less for every write that completes at
// once.
bool Transfer(HANDLE port, HANDLE event, Direction direction, void* buffer, DWORD count,
              DWORD waitMs, DWORD& done) {
  done = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
  const BOOL started = direction == Direction::kRead
                           ? ReadFile(port, buffer, count, nullptr, &overlapped)
                           : WriteFile(port, buffer, count, nullptr, &overlapped);
  if (!started) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    const DWORD waited = WaitForSingleObject(event, waitMs);
    if (waited != WAIT_OBJECT_0) {
      CancelIoEx(port, &overlapped);
      // A transfer that ended between the wait and the cancel reports its
      // bytes here; a cancelled one reports what it had moved.
      WaitForSingleObject(event, INFINITE);
      GetOverlappedResult(port, &overlapped, &done, FALSE);
      return waited == WAIT_TIMEOUT;
    }
  }
  return GetOverlappedResult(port, &overlapped, &done, FALSE) != FALSE;
}

class Win32Port final : public PortHandle {
 public:
  Win32Port(UniqueHandle port, UniqueHandle event) : port_(std::move(port)), event_(std::move(event)) {}

  // The driver imposes no time-outs (all COMMTIMEOUTS fields 0), so a read
  // completes only when every byte it asked for is in; the deadline comes
  // from the wait on the read's event. Should a driver still complete a
  // read early, the rest is asked for again within the time left.
  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::size_t got = 0;
    while (got < count) {
      DWORD done = 0;
      if (!Transfer(port_.get(), event_.get(), Direction::kRead, buffer + got,
                    static_cast<DWORD>(count - got), RemainingMs(deadline), done)) {
        return false;
      }
      if (done == 0) return false;  // the time-out ended, or the port reports no data
      got += done;
    }
    return true;
  }

  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    std::size_t written = 0;
    while (written < count) {
      DWORD done = 0;
      if (!Transfer(port_.get(), event_.get(), Direction::kWrite,
                    const_cast<std::uint8_t*>(bytes + written), static_cast<DWORD>(count - written),
                    INFINITE, done) ||
          done == 0) {
        return false;
      }
      written += done;
    }
    return true;
  }

  bool Purge() override { return PurgeComm(port_.get(), kPurgeAll) != FALSE; }

 private:
  UniqueHandle port_;
  UniqueHandle event_;  // manual reset; signalled when a transfer completes
};

}  // namespace

// Everything in the DCB but the four line settings (flow control, control
// lines, special characters) stays as the driver had it.
std::unique_ptr<PortHandle> OpenWin32Port(std::u16string_view path, int& osError) {
  osError = 0;
  UniqueHandle port(CreateFileW(ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!port) {
    osError = static_cast<int>(GetLastError());
    return nullptr;
  }
  COMMTIMEOUTS timeouts{};  // no driver time-outs: every limit comes from Read's wait
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!SetCommTimeouts(port.get(), &timeouts) || !GetCommState(port.get(), &dcb)) {
    osError = static_cast<int>(GetLastError());
    return nullptr;
  }
  dcb.BaudRate = CBR_19200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(port.get(), &dcb)) {
    osError = static_cast<int>(GetLastError());
    return nullptr;
  }
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    osError = static_cast<int>(GetLastError());
    return nullptr;
  }
  PurgeComm(port.get(), kPurgeAll);  // what an earlier user left is not ours
  return std::make_unique<Win32Port>(std::move(port), std::move(event));
}

std::vector<ComPortDeviceRow> SetupDiComPortSource::PresentComPorts() {
  std::vector<ComPortDeviceRow> rows;
  const DeviceInfoSet set(SetupDiGetClassDevsW(&kComPortInterfaceClass, nullptr, nullptr,
                                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) return rows;
  for (DWORD index = 0; index < kMaxInterfaces; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kComPortInterfaceClass, index,
                                     &interfaceData)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    SP_DEVINFO_DATA device{};
    auto path = InterfacePath(set.get(), interfaceData, device);
    if (!path) continue;
    rows.push_back({std::move(*path), FriendlyName(set.get(), device)});
  }
  return rows;
}

std::vector<std::u16string> SetupDiComPortSource::PresentUsbDevices() {
  std::vector<std::u16string> ids;
  const DeviceInfoSet set(
      SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
  if (!set.valid()) return ids;
  for (DWORD index = 0; index < kMaxInterfaces; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (SetupDiGetDeviceInstanceIdW(set.get(), &device, id, MAX_DEVICE_ID_LEN, nullptr)) {
      ids.push_back(FromWide(id, std::wstring_view(id).size()));
    }
  }
  return ids;
}

Win32PortBackend::Win32PortBackend(std::unique_ptr<ComPortDeviceSource> source)
    : source_(source ? std::move(source) : std::make_unique<SetupDiComPortSource>()) {}

namespace {

// The record of a row that has a friendly name.
PortInfo PortFromRow(std::u16string devicePath, std::u16string_view friendlyName) {
  PortInfo port;
  port.name = PortNameFromFriendlyName(friendlyName);
  port.description = DescriptionFromFriendlyName(friendlyName);
  port.usb = UsbIdFromInterfacePath(devicePath);
  port.node = std::move(devicePath);
  return port;
}

}  // namespace

void Win32PortBackend::ListPorts(PortList& ports) {
  for (ComPortDeviceRow& row : source_->PresentComPorts()) {
    if (!row.friendlyName) continue;  // the port name is cut from it
    ports.push_back(PortFromRow(std::move(row.devicePath), *row.friendlyName));
  }
}

namespace {

// Windows compares device ids and serial numbers without case.
std::u16string Upper(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return upper;
}

// The serial number of an adapter's USB device instance id
// ("USB\VID_10C4&PID_EA60\0001"); none for any other device.
std::optional<std::u16string> AdapterSerialOfInstance(std::u16string_view instanceId) {
  const std::u16string prefix = u"USB\\" + Upper(kAdapterIdText) + u"\\";
  if (Upper(instanceId.substr(0, prefix.size())) != prefix) return std::nullopt;
  return std::u16string(instanceId.substr(prefix.size()));
}

}  // namespace

// An adapter whose USB device has no COM port among the listed ports: the
// port is the driver's, so its driver is missing.
void Win32PortBackend::ListPortlessAdapters(std::vector<UsbId>& adapters) {
  std::vector<std::u16string> withPort;
  PortList ports;
  ListPorts(ports);
  for (const PortInfo& port : ports) {
    if (port.usb && port.usb->vid == cmd::kAdapterVendorId && port.usb->pid == cmd::kAdapterProductId) {
      withPort.push_back(Upper(port.usb->serial));
    }
  }
  for (const std::u16string& instance : source_->PresentUsbDevices()) {
    const auto serial = AdapterSerialOfInstance(instance);
    if (!serial || std::find(withPort.begin(), withPort.end(), Upper(*serial)) != withPort.end()) {
      continue;
    }
    adapters.push_back(UsbId{cmd::kAdapterVendorId, cmd::kAdapterProductId, *serial});
  }
}

std::unique_ptr<PortHandle> Win32PortBackend::OpenPort(const std::u16string& portName,
                                                       int& osError) {
  osError = 0;
  const std::u16string path = ComPortPath(portName);
  if (path.empty()) return nullptr;
  return OpenWin32Port(path, osError);
}

std::u16string ComPortPath(std::u16string_view portName) {
  constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
  if (portName.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    portName.remove_prefix(kDevicePrefix.size());
  }
  if (portName.empty() ||
      portName.find_first_of(std::u16string_view(u"\\/\0", 3)) != std::u16string_view::npos) {
    return {};
  }
  return std::u16string(kDevicePrefix) + std::u16string(portName);
}

std::unique_ptr<PortBackend> MakeSystemPortBackend() {
  return std::make_unique<Win32PortBackend>();
}

std::unique_ptr<PortHandle> OpenNamedPort(const std::u16string& name, int& osError) {
  return Win32PortBackend().OpenPort(name, osError);
}

}  // namespace veltaro
