// The page's program: the presenter over one Session over the Web Serial
// backend, on the page's thread. The page (index.html, page.js) calls these
// functions one at a time through ccall with {async: true}: an intent may
// suspend in a serial read and resume when its bytes come. Each returns the
// window state as JSON text, which the page draws and nothing else.
//
// The upload job is the exception. An intent that starts one only leaves it
// waiting (the state says "job"); the page then runs it as a call of its
// own, veltaro_page_run_job, which suspends in its reads for the length of
// the upload. Meanwhile the page enters the program directly, without
// ccall, for the posted progress and the operator's intents, as a desktop
// window's thread runs beside its worker. None of those calls can suspend:
// the upload holds the link, so a tick leaves it alone.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "core/session.h"
#include "diagnostics/web_port_request.h"
#include "link/device_commands.h"
#include "link/web_serial_port_backend.h"
#include "presenter/main_window_presenter.h"
#include "presenter/window_host.h"
#include "presenter/window_state.h"
#include "ui/about_box.h"
#include "ui/control_ids.h"
#include "ui/control_layout.h"
#include "ui/resource_ids.h"
#include "update/image_file.h"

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
  // Waits for veltaro_page_run_job.
  void RunJob(std::function<void()> job) override { job_ = std::move(job); }

  bool jobWaiting() const { return static_cast<bool>(job_); }
  bool RunWaitingJob() {
    if (!job_) return false;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    job();
    return true;
  }

  void RunPosted() {
    // Calls posted while these run wait for the next round.
    std::deque<std::function<void()>> now;
    now.swap(posted_);
    for (auto& call : now) call();
  }

 private:
  std::deque<std::function<void()>> posted_;
  std::function<void()> job_;
};

struct Page {
  WebSerialPortBackend backend;
  std::unique_ptr<Session> session;
  PageHost host;
  std::unique_ptr<MainWindowPresenter> presenter;
  std::string json;  // the text the last call returned
  unsigned calls = 0;  // states handed out, so the page can tell a newer one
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

std::string StateJson(const Page& page) {
  const MainWindowPresenter& presenter = *page.presenter;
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
  return std::string("{\"seq\":") + std::to_string(page.calls) +
         ",\"job\":" + (page.host.jobWaiting() ? "true" : "false") +
         ",\"title\":" + Quoted(presenter.title()) +
         ",\"started\":" + (s.started ? "true" : "false") + ",\"ended\":" + (s.ended ? "true" : "false") +
         ",\"adapterLamp\":" + std::to_string(s.adapterLamp) + ",\"deviceLamp\":" + std::to_string(s.deviceLamp) +
         ",\"adapterHelp\":" + Quoted(s.adapterHelp) +
         ",\"modelLabel\":" + Label(s.modelLabel) + ",\"firmwareLabel\":" + Label(s.firmwareLabel) +
         ",\"statusLine\":" + Label(s.statusLine) + ",\"modelCombo\":" + Combo(s.modelCombo) +
         ",\"firmwareCombo\":" + Combo(s.firmwareCombo) +
         ",\"checkedRadio\":" + std::to_string(static_cast<int>(s.checkedRadio)) +
         ",\"pollTimer\":" + Timer(s.pollTimer) + ",\"pauseTimer\":" + Timer(s.pauseTimer) +
         ",\"box\":" + box + ",\"portRefusals\":" + refusals + "}";
}

// Why the browser gave no port when the page asked for one, by the error's
// name; "other" for any other error.
std::string PortRequestTexts() {
  std::string texts = "{";
  for (const char* name : kPortRequestErrors) {
    texts += Quoted(ToUtf16(name)) + ":" + Quoted(ToUtf16(PortRequestAdvice(name))) + ",";
  }
  return texts + "\"other\":" + Quoted(ToUtf16(PortRequestAdvice(""))) + "}";
}

// The device kind a radio chooses, as veltaro_page_choose_kind takes it and
// the state's checkedRadio gives it back; none for any other control. The
// page reads the kinds' values from here only.
int KindOfRadio(int id) {
  switch (id) {
    case kEscRadio:
      return static_cast<int>(DeviceKind::kEsc);
    case kBoxRadio:
      return static_cast<int>(DeviceKind::kBox);
    default:
      return static_cast<int>(DeviceKind::kNone);
  }
}

// What the page calls a control: its element's id, which is also the name
// of the control's field in the state (StateJson), and the export its
// input calls. A control of the table without a row here is drawn too,
// as "control<id>", and forwards nothing.
struct PageControl {
  int id;
  const char* name;
  const char* intent;
};

constexpr PageControl kPageControls[] = {
    {kSelectButton, "select", "veltaro_page_select"},
    {kUpdateButton, "update", "veltaro_page_update"},
    {kVersionLabel, "version", ""},
    {kModelCombo, "modelCombo", "veltaro_page_select_model"},
    {kFirmwareCombo, "firmwareCombo", "veltaro_page_select_firmware"},
    {kStatusLine, "statusLine", ""},
    {kAdapterLight, "adapterLamp", ""},
    {kDeviceLight, "deviceLamp", ""},
    {kEscRadio, "escRadio", "veltaro_page_choose_kind"},
    {kBoxRadio, "boxRadio", "veltaro_page_choose_kind"},
    {kModelLabel, "modelLabel", ""},
    {kFirmwareLabel, "firmwareLabel", ""},
};

PageControl PageControlOf(int id) {
  for (const PageControl& control : kPageControls) {
    if (control.id == id) return control;
  }
  return {id, nullptr, ""};
}

const char* KindWord(ControlKind kind) {
  switch (kind) {
    case ControlKind::kRadio:
      return "radio";
    case ControlKind::kLamp:
      return "lamp";
    case ControlKind::kLabel:
      return "label";
    case ControlKind::kCombo:
      return "combo";
    case ControlKind::kPushButton:
      return "pushButton";
  }
  return "label";
}

const char* AlignWord(TextAlign align) {
  switch (align) {
    case TextAlign::kCentre:
      return "centre";
    case TextAlign::kLeftWrap:
      return "leftWrap";
    case TextAlign::kNone:
      return "none";
  }
  return "none";
}

// A skinned button's pictures; none for the other kinds.
std::string Pictures(int id) {
  for (const ButtonImageSet& set : kButtonImages) {
    if (set.id != id) continue;
    return "{\"normal\":" + std::to_string(set.normal) + ",\"down\":" + std::to_string(set.down) +
           ",\"over\":" + std::to_string(set.over) + "}";
  }
  return "null";
}

// One row of the control table as the page draws it, in client pixels.
std::string ControlJson(const DialogControl& control) {
  const PageControl page = PageControlOf(control.id);
  const ControlRect& place = control.placed;
  const std::string name = page.name ? page.name : "control" + std::to_string(control.id);
  return "{\"id\":" + std::to_string(control.id) + ",\"name\":\"" + name + "\",\"kind\":\"" +
         KindWord(control.kind) + "\",\"x\":" + std::to_string(place.x) + ",\"y\":" + std::to_string(place.y) +
         ",\"width\":" + std::to_string(place.width) + ",\"height\":" + std::to_string(place.height) +
         ",\"text\":" + Quoted(control.text) + ",\"align\":\"" + AlignWord(control.align) +
         "\",\"picture\":" + std::to_string(control.picture) + ",\"pictures\":" + Pictures(control.id) +
         ",\"deviceKind\":" + std::to_string(KindOfRadio(control.id)) + ",\"intent\":\"" + page.intent + "\"}";
}

// Runs one intent and returns the state it left.
const char* Intent(const std::function<void(MainWindowPresenter&)>& intent) {
  Page& page = ThePage();
  if (page.presenter) intent(*page.presenter);
  ++page.calls;
  page.json = page.presenter ? StateJson(page) : std::string("null");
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
// "Open image file…": the page put the operator's file at `path`.
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_update_from_file(const char* path) {
  std::filesystem::path image(std::u8string(reinterpret_cast<const char8_t*>(path)));
  return veltaro::Intent([&image](MainWindowPresenter& p) { p.UpdateFromFile(std::move(image)); });
}
// Runs the upload job an intent left waiting; 0 when there was none.
EMSCRIPTEN_KEEPALIVE int veltaro_page_run_job() {
  return veltaro::ThePage().host.RunWaitingJob() ? 1 : 0;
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
// The texts the page shows beside the window state and the control table:
// the about box and its item, and the largest image file worth reading
// (one byte over either kind's cap is refused as the whole file would be).
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_texts() {
  using veltaro::Quoted;
  static const std::string json =
      std::string("{\"aboutItem\":") + Quoted(veltaro::kAboutItemText) +
      ",\"aboutCaption\":" + Quoted(veltaro::kAboutCaption) +
      ",\"aboutText\":" + Quoted(veltaro::kAboutVersionText) + ",\"aboutOk\":" + Quoted(veltaro::kAboutOk) +
      ",\"imageReadLimit\":" +
      std::to_string(std::max(veltaro::kEscImageFileCap, veltaro::kBoxImageFileCap) + 1) +
      ",\"portRequest\":" + veltaro::PortRequestTexts() + "}";
  return json.c_str();
}
// The window as the page builds it: the client area and its background
// picture, the icon, every control of the one control table in template
// order, and the USB ids of the adapter the port chooser offers. The same
// facts build the desktop windows, so a change to the table moves the page
// with them.
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_layout() {
  static const std::string json = [] {
    std::string controls = "[";
    for (std::size_t i = 0; i < veltaro::kDialogControlCount; ++i) {
      controls += (i ? "," : "") + veltaro::ControlJson(veltaro::kDialogControls[i]);
    }
    return "{\"client\":{\"width\":" + std::to_string(veltaro::kClientWidth) +
           ",\"height\":" + std::to_string(veltaro::kClientHeight) +
           "},\"background\":" + std::to_string(veltaro::kBitmapBackground) +
           ",\"icon\":" + std::to_string(veltaro::kIconApp) + ",\"controls\":" + controls +
           "],\"adapter\":{\"usbVendorId\":" + std::to_string(veltaro::cmd::kAdapterVendorId) +
           ",\"usbProductId\":" + std::to_string(veltaro::cmd::kAdapterProductId) + "}}";
  }();
  return json.c_str();
}
// The user granted a port ("Connect adapter"): the next tick's listing
// finds it; nothing else changes.
EMSCRIPTEN_KEEPALIVE const char* veltaro_page_state() {
  return veltaro::Intent([](MainWindowPresenter&) {});
}

}  // extern "C"
