// The page's program: the presenter over one Session over the Web Serial
// backend, on the page's thread. The page (index.html, page.js) calls these
// functions one at a time through ccall with {async: true}: an intent may
// suspend in a serial read and resume when its bytes come. Each returns the
// window state as JSON text, which the page draws and nothing else.
#include <emscripten.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "core/session.h"
#include "link/web_serial_port_backend.h"
#include "presenter/main_window_presenter.h"
#include "presenter/window_host.h"
#include "presenter/window_state.h"

namespace veltaro {
namespace {

// The page as the presenter's host. A job runs inline: its blocking reads
// suspend the program, not the page. A posted call waits for the page's
// next microtask, which enters the program again through
// veltaro_page_run_posted once the call in flight has returned.
class PageHost : public WindowHost {
 public:
  void StateChanged() override {}
  void Post(std::function<void()> call) override {
    posted_.push_back(std::move(call));
    EM_ASM({ if (Module.onPosted) queueMicrotask(Module.onPosted); });
  }
  void RunJob(std::function<void()> job) override { job(); }

  void RunPosted() {
    // Calls posted while these run wait for the next round.
    std::deque<std::function<void()>> now;
    now.swap(posted_);
    for (auto& call : now) call();
  }

 private:
  std::deque<std::function<void()>> posted_;
};

struct Page {
  WebSerialPortBackend backend;
  std::unique_ptr<Session> session;
  PageHost host;
  std::unique_ptr<MainWindowPresenter> presenter;
  std::string json;  // the text the last call returned
};

Page& ThePage() {
  static Page page;
  return page;
}

std::string Quoted(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  std::string quoted = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string Label(const ShownText& label) {
  return "{\"text\":" + Quoted(label.text) + ",\"writes\":" + std::to_string(label.writes) + "}";
}

std::string Combo(const ComboState& combo) {
  std::string entries = "[";
  for (std::size_t i = 0; i < combo.entries.size(); ++i) {
    entries += (i ? "," : "") + Quoted(combo.entries[i]);
  }
  return "{\"entries\":" + entries + "],\"selected\":" + std::to_string(combo.selected) + "}";
}

std::string Timer(const TimerState& timer) {
  return std::string("{\"running\":") + (timer.running ? "true" : "false") +
         ",\"periodMs\":" + std::to_string(timer.periodMs) + ",\"starts\":" + std::to_string(timer.starts) + "}";
}

std::string StateJson(const MainWindowPresenter& presenter) {
  const WindowState& s = presenter.state();
  std::string box = "null";
  if (s.box) {
    box = "{\"text\":" + Quoted(s.box->text) + ",\"caption\":" + Quoted(s.box->caption) +
          ",\"error\":" + (s.box->icon == MessageIcon::kError ? "true" : "false") +
          ",\"serial\":" + std::to_string(s.box->serial) + "}";
  }
  std::string refusals = "[";
  for (std::size_t i = 0; i < s.portRefusals.size(); ++i) {
    refusals += (i ? "," : "") + Quoted(s.portRefusals[i].portName);
  }
  refusals += "]";
  return std::string("{\"title\":") + Quoted(presenter.title()) +
         ",\"started\":" + (s.started ? "true" : "false") + ",\"ended\":" + (s.ended ? "true" : "false") +
         ",\"adapterLamp\":" + std::to_string(s.adapterLamp) + ",\"deviceLamp\":" + std::to_string(s.deviceLamp) +
         ",\"modelLabel\":" + Label(s.modelLabel) + ",\"firmwareLabel\":" + Label(s.firmwareLabel) +
         ",\"statusLine\":" + Label(s.statusLine) + ",\"modelCombo\":" + Combo(s.modelCombo) +
         ",\"firmwareCombo\":" + Combo(s.firmwareCombo) +
         ",\"checkedRadio\":" + std::to_string(static_cast<int>(s.checkedRadio)) +
         ",\"pollTimer\":" + Timer(s.pollTimer) + ",\"pauseTimer\":" + Timer(s.pauseTimer) +
         ",\"box\":" + box + ",\"portRefusals\":" + refusals + "}";
}

// Runs one intent and returns the state it left.
const char* Intent(const std::function<void(MainWindowPresenter&)>& intent) {
  Page& page = ThePage();
  if (page.presenter) intent(*page.presenter);
  page.json = page.presenter ? StateJson(*page.presenter) : std::string("null");
  return page.json.c_str();
}

}  // namespace
}  // namespace veltaro

using veltaro::MainWindowPresenter;

extern "C" {

// The program's folder (the catalogue and Firmware/ below it, fetched into
// the in-memory file system by the page) and the name boxes carry.
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_start(const char* folder) {
  veltaro::Page& page = veltaro::ThePage();
  page.session = std::make_unique<veltaro::Session>(page.backend, std::filesystem::path(folder));
  page.presenter = std::make_unique<MainWindowPresenter>(*page.session, page.host, u"VeltaroPCLink");
  return veltaro::Intent([](MainWindowPresenter& p) { p.Start(); });
}

EMSCRIPTEN_KEEPALIVE const char* veltaro_page_choose_kind(int kind) {
  return veltaro::Intent(
      [kind](MainWindowPresenter& p) { p.ChooseKind(static_cast<veltaro::DeviceKind>(kind)); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_select_model(int index) {
  return veltaro::Intent([index](MainWindowPresenter& p) { p.SelectModelEntry(index); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_select_firmware(int index) {
  return veltaro::Intent([index](MainWindowPresenter& p) { p.SelectFirmwareEntry(index); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_select() {
  return veltaro::Intent([](MainWindowPresenter& p) { p.Select(); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_update() {
  return veltaro::Intent([](MainWindowPresenter& p) { p.Update(); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_tick() {
  return veltaro::Intent([](MainWindowPresenter& p) { p.Tick(); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_pause_elapsed() {
  return veltaro::Intent([](MainWindowPresenter& p) { p.PauseElapsed(); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_box_closed() {
  return veltaro::Intent([](MainWindowPresenter& p) { p.BoxClosed(); });
}
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_run_posted() {
  return veltaro::Intent([](MainWindowPresenter&) { veltaro::ThePage().host.RunPosted(); });
}
// The user granted a port ("Connect adapter"): the next tick's listing
// finds it; nothing else changes.
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_state() {
  return veltaro::Intent([](MainWindowPresenter&) {});
}

}  // extern "C"
