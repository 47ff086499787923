// Port names on Windows: COM names, with or without the \\.\ prefix.
#include <windows.h>

#include "cli/port_checks.h"
#include "base/text.h"
#include "base/unique_handle.h"
#include "link/win32_port_backend.h"

namespace veltaro::cli {

std::string PortIdentity(const std::string& portName) {
  // The name as the system resolves it: without the \\.\ prefix, without
  // the spaces around it and the dots and spaces Windows drops at the end
  // ("COM9 ", "COM9." open COM9), in the system's own capitals (names of
  // devices compare without case).
  std::u16string name = ToUtf16(portName);
  constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
  if (std::u16string_view(name).substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    name.erase(0, kDevicePrefix.size());
  }
  const std::size_t first = name.find_first_not_of(u' ');
  name.erase(0, first == std::u16string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
  if (!name.empty()) CharUpperBuffW(reinterpret_cast<wchar_t*>(name.data()), static_cast<DWORD>(name.size()));
  const std::u16string path = ComPortPath(name);
  return ToUtf8(path.empty() ? u"name " + name : path);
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
