/*
 * Finds the adapter among the backend's ports, opens it and runs command exchanges over it, one
 * port at a time. OpenAdapterPort refreshes the port list and tries the matching entries through
 * Open, which stores the backend's handle; purge, writes and reads fail while that handle is null.
 * Exchange joins them into one fixed sequence. Read and ReadEcho both go through ObservedRead, so
 * an observer sees them tagged with direction and current step.
 */
#include "link/serial_link.h"

#include <cstring>

#include "link/device_commands.h"

namespace veltaro {

bool IsAdapter(const PortInfo& port) {
  return port.usb && port.usb->vid == cmd::kAdapterVendorId &&
         port.usb->pid == cmd::kAdapterProductId;
}

SerialLink::SerialLink(PortBackend& backend) : backend_(backend) {}

SerialLink::~SerialLink() { Close(); }

void SerialLink::EnumeratePorts(PortList& list) { backend_.ListPorts(list); }

void SerialLink::ListPortlessAdapters(std::vector<UsbId>& adapters) {
  backend_.ListPortlessAdapters(adapters);
}

bool SerialLink::OpenAdapterPort() {
  // EnumeratePorts appends, so without this an unplugged port would stay listed and be tried
  // again.
  ports.clear();
  EnumeratePorts(ports);
  lastOpenError_ = 0;
  openFailures_.clear();
  for (const PortInfo& port : ports) {
    if (!IsAdapter(port)) continue;
    if (Open(port.name)) return true;
    // The code is still 0 when a port was already open, so that case records no failure and keeps
    // the open port.
    if (lastOpenError_ != 0) openFailures_.push_back({port.name, lastOpenError_});
  }
  return false;
}

bool SerialLink::Open(const std::u16string& portName) {
  noEcho = false;
  if (IsOpen()) return false;
  lastOpenError_ = 0;
  if (portName.empty()) return false;
  handle = backend_.OpenPort(portName, lastOpenError_);
  if (!handle) return false;
  handle->Purge();  // leftovers of an earlier user are not ours
  return true;
}

void SerialLink::Close() { handle.reset(); }

bool SerialLink::Purge() { return IsOpen() && handle->Purge(); }

bool SerialLink::Write(const std::uint8_t* bytes, std::uint8_t count) {
  const bool written = IsOpen() && handle->Write(bytes, count);
  if (observer) observer->OnLineBytes(LineDirection::kToDevice, step, {bytes, count}, written);
  return written;
}

namespace {

bool ObservedRead(SerialLink& link, LineDirection direction, std::uint8_t* buffer,
                  std::uint8_t count, int timeoutMs) {
  const bool whole = link.IsOpen() && link.handle->Read(buffer, count, timeoutMs);
  if (link.observer) {
    // A failed read is reported with an empty span, since the buffer counts only when all its
    // bytes arrived.
    link.observer->OnLineBytes(direction, link.step,
                               {buffer, whole ? std::size_t{count} : std::size_t{0}}, whole);
  }
  return whole;
}

}  // namespace

bool SerialLink::Read(std::uint8_t* buffer, std::uint8_t count, int timeoutMs) {
  return ObservedRead(*this, LineDirection::kFromDevice, buffer, count, timeoutMs);
}

bool SerialLink::ReadEcho(const std::uint8_t* sent, std::uint8_t* buffer, std::uint8_t count,
                          int timeoutMs) {
  if (!ObservedRead(*this, LineDirection::kEcho, buffer, count, timeoutMs)) return false;
  if (std::memcmp(sent, buffer, count) != 0) ++health.echoMismatches;
  return true;
}

ExchangeResult SerialLink::Exchange(std::span<const std::uint8_t> command, int echoTimeoutMs,
                                    std::span<std::uint8_t> rx, std::uint8_t replyCount,
                                    int replyTimeoutMs) {
  // Counts are 8-bit on the wire API; callers never ask for more.
  const auto count = static_cast<std::uint8_t>(command.size());
  // The cast above wraps (256 becomes 0), so the size is tested before count is used. rx must hold
  // the longer of command and reply, even with noEcho: a 5-byte command with a 3-byte reply needs
  // 5.
  if (command.empty() || command.size() > 255 || rx.size() < command.size() ||
      rx.size() < replyCount) {
    return ExchangeResult::kSendFailure;
  }
  if (!Purge()) return ExchangeResult::kSendFailure;
  if (!Write(command.data(), count)) return ExchangeResult::kSendFailure;
  // The echo comes ahead of the reply in the same stream; left unread, its bytes would be taken
  // for the reply.
  if (!noEcho && !ReadEcho(command.data(), rx.data(), count, echoTimeoutMs)) {
    return ExchangeResult::kSendFailure;
  }
  if (!Read(rx.data(), replyCount, replyTimeoutMs)) return ExchangeResult::kMissingReply;
  return ExchangeResult::kOk;
}

}  // namespace veltaro
