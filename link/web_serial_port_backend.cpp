/*
 * Bridges the blocking port interface to the browser's promise-based Web Serial by calling a
 * JavaScript half that holds the real ports. Listing yields numbered ports, whose numbers travel
 * inside the port name; opening parses the number back and trades it for a positive id.
 * WebSerialPort keeps only that id and passes it with each read, write, purge and close. Listing,
 * opening, writing and waiting can suspend the program, while taking queued bytes, purging and
 * closing do not.
 */
#include "link/web_serial_port_backend.h"

#include <emscripten.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <string>

#include "base/text.h"
#include "link/system_ports.h"

// The calls into web_serial_port.js. The EM_ASYNC_JS ones suspend the
// program until their promise settles; the EM_JS ones return at once.
// clang-format off
EM_ASYNC_JS(int, veltaro_web_serial_list, (), {
  return await VeltaroWebSerial.list();
});
// HEAP32 is indexed in 4-byte units, hence the shift: byte address 1024 is element 256. When there
// is no such entry, the outputs stay untouched and 0 is returned.
EM_JS(int, veltaro_web_serial_listed, (int index, int* number, int* vendorId, int* productId), {
  var port = VeltaroWebSerial.listed(index);
  if (!port) return 0;
  HEAP32[number >> 2] = port.number;
  HEAP32[vendorId >> 2] = port.vendorId;
  HEAP32[productId >> 2] = port.productId;
  return 1;
});
EM_ASYNC_JS(int, veltaro_web_serial_open, (int number, int baudRate), {
  return await VeltaroWebSerial.open(number, baudRate);
});
EM_JS(int, veltaro_web_serial_take_now, (int id, std::uint8_t* buffer, int count), {
  return VeltaroWebSerial.takeNow(id, buffer, count);
});
// Takes no buffer: waiting and copying are separate, and only the two take calls receive the
// destination address.
EM_ASYNC_JS(int, veltaro_web_serial_wait, (int id, int count, int timeoutMs), {
  return await VeltaroWebSerial.wait(id, count, timeoutMs);
});
EM_JS(int, veltaro_web_serial_take_after_wait, (int id, std::uint8_t* buffer, int count), {
  return VeltaroWebSerial.takeAfterWait(id, buffer, count);
});
EM_ASYNC_JS(int, veltaro_web_serial_write, (int id, const std::uint8_t* bytes, int count), {
  return await VeltaroWebSerial.write(id, bytes, count);
});
EM_JS(int, veltaro_web_serial_purge, (int id), {
  return VeltaroWebSerial.purge(id);
});
EM_JS(void, veltaro_web_serial_close, (int id), {
  VeltaroWebSerial.close(id);
});
// clang-format on

namespace veltaro {
namespace {

constexpr int kBaudRate = 19200;

// What web_serial_port.js's open returns when it fails.
constexpr int kNoSuchPort = -1;
constexpr int kPortBusy = -2;

// Owns the JavaScript side's id: destroying the object closes the port, and copying is barred so
// that one id is not closed twice.
class WebSerialPort final : public PortHandle {
 public:
  explicit WebSerialPort(int id) : id_(id) {}
  ~WebSerialPort() override { veltaro_web_serial_close(id_); }
  WebSerialPort(const WebSerialPort&) = delete;
  WebSerialPort& operator=(const WebSerialPort&) = delete;

  bool Read(std::uint8_t* buffer, std::size_t count, int timeoutMs) override {
    // The JavaScript calls take an int, so a larger count would change value in the cast.
    if (count > INT_MAX) return false;
    const int n = static_cast<int>(count);
    // Bytes already queued need no suspension: the common case once the
    // device has answered.
    const int now = veltaro_web_serial_take_now(id_, buffer, n);
    // A positive result means the read is complete and a negative one that it failed; only 0 goes
    // on to the wait.
    if (now != 0) return now > 0;
    // The wait's result is ignored because the take that follows decides success. With a time-out
    // of 0 or less the read goes straight to that last take.
    if (timeoutMs > 0) veltaro_web_serial_wait(id_, n, timeoutMs);
    return veltaro_web_serial_take_after_wait(id_, buffer, n) > 0;
  }

  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    if (count > INT_MAX) return false;
    if (count == 0) return true;
    return veltaro_web_serial_write(id_, bytes, static_cast<int>(count)) > 0;
  }

  bool Purge() override { return veltaro_web_serial_purge(id_) > 0; }

 private:
  int id_;
};

std::u16string Number(int number) { return ToUtf16(std::to_string(number)); }

// The port number in "webserial:<n>"; 0 when the name is none of ours.
int PortNumber(const std::u16string& portName) {
  const std::u16string prefix = kWebSerialPortPrefix;
  if (portName.size() <= prefix.size() || portName.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string digits = ToUtf8(portName.substr(prefix.size()));
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character it can't use, so the end check refuses "webserial:3x".
  // Zero, negative and overflowing numbers are refused too, which leaves 0 free to mean no match.
  if (error != std::errc() || end != digits.data() + digits.size() || number <= 0) return 0;
  return number;
}

}  // namespace

void WebSerialPortBackend::ListPorts(PortList& ports) {
  const int count = veltaro_web_serial_list();
  // A negative count from the JavaScript side simply lists nothing.
  for (int i = 0; i < count; ++i) {
    int number = 0, vendorId = -1, productId = -1;
    if (!veltaro_web_serial_listed(i, &number, &vendorId, &productId)) continue;
    PortInfo port;
    port.name = kWebSerialPortPrefix + Number(number);
    port.node = Number(number);
    port.description = kWebSerialDescription;
    // Both ids must have been reported; -1 marks a missing one, as 0 would pass for a real id. A
    // port without them is still listed, but IsAdapter rejects it, so the adapter search passes it
    // over.
    if (vendorId >= 0 && productId >= 0) {
      port.usb = UsbId{static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(productId), {}};
    }
    ports.push_back(std::move(port));
  }
}

std::unique_ptr<PortHandle> WebSerialPortBackend::OpenPort(const std::u16string& portName, int& osError) {
  osError = 0;
  const int number = PortNumber(portName);
  // osError stays 0 here, which tells callers the name was refused before the browser was asked.
  if (number == 0) return nullptr;
  const int id = veltaro_web_serial_open(number, kBaudRate);
  if (id > 0) return std::make_unique<WebSerialPort>(id);
  // Any other result that is not a positive id, 0 included, becomes EIO.
  osError = id == kNoSuchPort ? ENOENT : id == kPortBusy ? EBUSY : EIO;
  return nullptr;
}

std::unique_ptr<PortBackend> MakeSystemPortBackend() { return std::make_unique<WebSerialPortBackend>(); }

// The temporary backend may go at once, because the returned port depends only on its own id.
std::unique_ptr<PortHandle> OpenNamedPort(const std::u16string& name, int& osError) {
  return WebSerialPortBackend().OpenPort(name, osError);
}

}  // namespace veltaro
