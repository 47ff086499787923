// Port names on Windows: COM names, with or without the \\.\ prefix.
#include <windows.h>

#include "cli/port_checks.h"
#include "base/text.h"
#include "base/unique_handle.h"
#include "link/win32_port_backend.h"

namespace veltaro::cli {

std::string PortIdentity(const std::string& portName) {
  std::u16string path = ComPortPath(ToUtf16(portName));
  if (path.empty()) path = ToUtf16(portName);
  for (char16_t& c : path) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return ToUtf8(path);
}

int ExplainOpenError(const std::string& portName, int osError) {
  if (osError != ERROR_ACCESS_DENIED) return osError;
  const std::u16string path = ComPortPath(ToUtf16(portName));
  if (path.empty()) return osError;
  // Opened again exclusively: when that fails too, another program holds
  // it. When it opens, nobody does, and a device without line settings is
  // no serial port.
  const UniqueHandle device(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!device) return osError;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(device.get()) != FILE_TYPE_CHAR || !GetCommState(device.get(), &dcb)) {
    return ERROR_NOT_SUPPORTED;
  }
  return osError;
}

}  // namespace veltaro::cli
