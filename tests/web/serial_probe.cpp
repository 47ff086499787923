// The program of the browser test's page (serial_probe.html): the serial
// link over the Web Serial backend and the shipped catalogue, in Chromium.
// The page calls these functions one at a time through ccall (async: they
// may suspend in a serial read); each returns a JSON object as text.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/text.h"
#include "catalogue/product_catalog.h"
#include "link/device_commands.h"
#include "link/serial_link.h"
#include "link/web_serial_port_backend.h"

namespace veltaro {
namespace {

constexpr int kEsc = 1;

struct Page {
  WebSerialPortBackend backend;
  SerialLink link{backend};
  ProductCatalog catalog;
  std::string result;  // the text the last call returned
};

Page& ThePage() {
  static Page page;
  return page;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

std::string Bytes(std::span<const std::uint8_t> bytes) {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) list += (i ? "," : "") + std::to_string(bytes[i]);
  return list + "]";
}

const char* Finish(std::string json) {
  ThePage().result = std::move(json);
  return ThePage().result.c_str();
}

const char* ExchangeName(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::kOk: return "ok";
    case ExchangeResult::kSendFailure: return "send failure";
    case ExchangeResult::kMissingReply: return "missing reply";
  }
  return "?";
}

}  // namespace
}  // namespace veltaro

using namespace veltaro;

extern "C" {

// Opens the catalogue the page has put at <folder>/ProductData.db.
EMSCRIPTEN_KEEPALIVE const char* veltaro_probe_open_catalogue(const char* folder) {
  const double start = emscripten_get_now();
  const CatalogOpenResult result = ThePage().catalog.OpenProductDatabase(folder, CatalogKey());
  const double ms = emscripten_get_now() - start;
  return Finish("{\"open\":" + std::string(result == CatalogOpenResult::kOk ? "true" : "false") +
                ",\"ms\":" + std::to_string(ms) + "}");
}

// Opens the adapter's port, probes the device of that kind (1 ESC, 2 Program
// Box), identifies it and names model and firmware from the catalogue.
EMSCRIPTEN_KEEPALIVE const char* veltaro_probe_identify(int deviceKind) {
  Page& page = ThePage();
  const bool esc = deviceKind == kEsc;
  if (!page.link.IsOpen() && !page.link.OpenAdapterPort()) {
    return Finish("{\"opened\":false,\"osError\":" + std::to_string(page.link.lastOpenError()) + "}");
  }
  std::string port;
  for (const PortInfo& info : page.link.ports) {
    if (IsAdapter(info)) {
      port = ToUtf8(info.name);
      break;
    }
  }
  std::string json = "{\"opened\":true,\"port\":" + Quoted(port);
  std::array<std::uint8_t, 16> rx{};
  const std::uint8_t probe = esc ? cmd::kEscProbe : cmd::kBoxProbe;
  const int probeLength = esc ? cmd::kEscProbeReplyLength : cmd::kBoxProbeReplyLength;
  const ExchangeResult probed = page.link.Exchange({&probe, 1}, cmd::kCommandEchoTimeoutMs, rx,
                                                   static_cast<std::uint8_t>(probeLength), cmd::kProbeReplyTimeoutMs);
  json += ",\"probe\":" + Quoted(ExchangeName(probed)) + ",\"probeReply\":" +
          Bytes({rx.data(), static_cast<std::size_t>(probeLength)});
  if (probed != ExchangeResult::kOk) return Finish(json + "}");

  const std::uint8_t identify = cmd::kIdentify;
  const int versionLength = esc ? cmd::kEscVersionLength : cmd::kBoxVersionLength;
  rx.fill(0);
  const ExchangeResult identified = page.link.Exchange({&identify, 1}, cmd::kCommandEchoTimeoutMs, rx,
                                                       static_cast<std::uint8_t>(versionLength),
                                                       cmd::kIdentifyReplyTimeoutMs);
  json += ",\"identify\":" + Quoted(ExchangeName(identified)) + ",\"version\":" +
          Bytes({rx.data(), static_cast<std::size_t>(versionLength)});
  if (identified != ExchangeResult::kOk) return Finish(json + "}");

  // ESC: software 0..3, hardware 4..7. Program Box: hardware 0..3, software
  // 2..5.
  VersionBytes hardware{}, software{};
  for (int i = 0; i < 4; ++i) {
    hardware[i] = esc ? rx[4 + i] : rx[i];
    software[i] = esc ? rx[i] : rx[2 + i];
  }
  if (page.catalog.IsOpen()) {
    const auto model = page.catalog.LookupDeviceModel(hardware);
    const auto firmware = page.catalog.LookupFirmware(software);
    json += ",\"model\":" + Quoted(model ? ToUtf8(*model) : "?") +
            ",\"firmware\":" + Quoted(firmware ? ToUtf8(firmware->firmwareName) : "?");
  }
  return Finish(json + "}");
}

// `count` one-byte round trips over the open port: a byte no device
// answers, and its echo. The time of each, in milliseconds.
EMSCRIPTEN_KEEPALIVE const char* veltaro_probe_echo_round_trips(int count) {
  Page& page = ThePage();
  std::string times = "[";
  int failed = 0;
  for (int i = 0; i < count && page.link.IsOpen(); ++i) {
    const std::uint8_t silent = 0x00;
    std::uint8_t echo = 0xFF;
    const double start = emscripten_get_now();
    if (!page.link.Write(&silent, 1) || !page.link.Read(&echo, 1, cmd::kCommandEchoTimeoutMs) || echo != silent) {
      ++failed;
    }
    times += (i ? "," : "") + std::to_string(emscripten_get_now() - start);
  }
  return Finish("{\"failed\":" + std::to_string(failed) + ",\"ms\":" + times + "]}");
}

// Closes the port.
EMSCRIPTEN_KEEPALIVE const char* veltaro_probe_close() {
  ThePage().link.Close();
  return Finish("{}");
}

}  // extern "C"
