// The serial link to the USB adapter: the list of present ports, the search
// for the adapter's port, reads with a time-out, writes, purge, close, and the
// command exchange that link supervision and both uploads are built on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/line_observer.h"
#include "link/port_backend.h"

namespace veltaro {

// A port belongs to the adapter when it is a USB device with the CP210x's
// vendor and product ids.
bool IsAdapter(const PortInfo& port);

enum class ExchangeResult {
  kOk,            // command written, echo read, reply complete
  kSendFailure,   // purge, write or echo read failed
  kMissingReply,  // the reply did not arrive whole in time
};

// An adapter port that OpenAdapterPort could not open, and the OS error.
struct PortOpenFailure {
  std::u16string portName;
  int osError = 0;
};

class SerialLink {
 public:
  explicit SerialLink(PortBackend& backend);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Appends the present ports to `list`; does not empty it first.
  void EnumeratePorts(PortList& list);
  // Appends the adapters plugged in that have no port (PortBackend).
  void ListPortlessAdapters(std::vector<UsbId>& adapters);
  // Refreshes `ports` and opens the first adapter port that opens.
  bool OpenAdapterPort();
  // Opens a port by name. Fails, keeping the open port, when one is open.
  bool Open(const std::u16string& portName);
  void Close();
  bool IsOpen() const { return handle != nullptr; }

  bool Purge();
  bool Write(const std::uint8_t* bytes, std::uint8_t count);
  bool Read(std::uint8_t* buffer, std::uint8_t count, int timeoutMs);
  // Reads the echo of `sent` (count bytes) into `buffer`. An echo that
  // arrives whole but differs is counted in `health` and still accepted:
  // the device answers what it heard, and its reply decides.
  bool ReadEcho(const std::uint8_t* sent, std::uint8_t* buffer, std::uint8_t count,
                int timeoutMs);

  // Purge, write `command`, read back its echo (unless `noEcho`), then read
  // `replyCount` bytes. Echo and reply both land at the start of `rx`.
  ExchangeResult Exchange(std::span<const std::uint8_t> command, int echoTimeoutMs,
                          std::span<std::uint8_t> rx, std::uint8_t replyCount,
                          int replyTimeoutMs);

  // errno of the last failed open, 0 when the last open attempt refused the
  // name or found no adapter. For messages only; no decision depends on it.
  int lastOpenError() const { return lastOpenError_; }
  // The adapter ports the last OpenAdapterPort tried and could not open, with
  // their OS errors (refused names, error 0, are left out).
  const std::vector<PortOpenFailure>& openFailures() const { return openFailures_; }

  std::unique_ptr<PortHandle> handle;  // null while closed
  bool noEcho = false;
  PortList ports;

  // Watching the line (the command-line tool's trace): null costs nothing
  // beyond a test per read and write. Set while the link is not in use.
  LineObserver* observer = nullptr;
  // The step the next bytes belong to, set by supervision and the uploads.
  LineStep step;
  LineHealth health;

 private:
  PortBackend& backend_;
  int lastOpenError_ = 0;
  std::vector<PortOpenFailure> openFailures_;
};

}  // namespace veltaro
