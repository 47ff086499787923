// Serial ports in the browser, through Web Serial (web_serial_port.js does
// the JavaScript half).
//
// The page may use only the ports the user has granted it: ListPorts lists
// those (navigator.serial.getPorts()), one record per port:
//   name         "webserial:<n>", n numbering the ports this page has seen
//   node         the same number as text, the browser's only handle on it
//   description  "Web Serial port"
//   usb          the vendor and product ids the browser reports (no serial
//                number: Web Serial does not give it)
// OpenPort opens one at 19200 8N1 without flow control. A read that finds
// its bytes already queued returns at once; otherwise the program waits
// for them (ASYNCIFY: a program that links this must be built with
// veltaro_web_asyncify) until the deadline. Unplugging is a lost link:
// waiting reads end, later reads, writes and purges fail.
//
// Error codes for OpenPort: ENOENT (no such port), EBUSY (the port is open
// already, here or in another tab), EIO (the browser could not open it).
#pragma once

#include <memory>
#include <string>

#include "link/port_backend.h"

namespace veltaro {

inline constexpr char16_t kWebSerialPortPrefix[] = u"webserial:";
inline constexpr char16_t kWebSerialDescription[] = u"Web Serial port";

class WebSerialPortBackend : public PortBackend {
 public:
  void ListPorts(PortList& ports) override;
  std::unique_ptr<PortHandle> OpenPort(const std::u16string& portName, int& osError) override;
};

}  // namespace veltaro
