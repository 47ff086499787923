// Build-time tool: writes the part of the Windows resource script that the
// window's tables decide.
//
//   make_resource_script <output.rc>
//
// The output names the resource ids that the rest of the script uses, the
// icon and every picture by its id (ui/resource_ids.h), and dialog template
// 102 with its controls in template order (ui/control_layout.h): kind,
// styles, dialog group, text or picture and rectangle in dialog units. The
// Windows build runs it on the build host and win32/veltaro_pclink.rc
// includes what it writes, so the template and the table that the Qt window
// is built from cannot disagree.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "base/text.h"
#include "presenter/main_window_presenter.h"
#include "ui/control_layout.h"
#include "ui/resource_ids.h"

namespace {

using namespace veltaro;

// A resource-script string: UTF-8 (the script says so), quotes doubled.
std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (const char c : ToUtf8(text)) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " | ") + part;
  return out;
}

struct ControlLine {
  std::u16string_view windowClass;
  std::vector<std::string> styles;
};

// The window class and styles a control of the table is made with. The
// CONTROL statement adds WS_CHILD and WS_VISIBLE.
ControlLine LineFor(const DialogControl& control) {
  ControlLine line;
  switch (control.kind) {
    case ControlKind::kPushButton:
      line = {u"Button", {control.defaultButton ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON"}};
      break;
    case ControlKind::kRadio:
      line = {u"Button", {"BS_AUTORADIOBUTTON"}};
      break;
    case ControlKind::kLabel:
      line = {u"Static", {control.align == TextAlign::kLeftWrap ? "SS_LEFT" : "SS_CENTER"}};
      break;
    case ControlKind::kLamp:
      line = {u"Static", {"SS_BITMAP"}};
      break;
    case ControlKind::kCombo:
      // A drop-down list without edit field, unsorted, with a scroll bar.
      line = {u"ComboBox", {"CBS_DROPDOWNLIST", "WS_VSCROLL"}};
      break;
  }
  if (control.groupStart) line.styles.push_back("WS_GROUP");
  if (control.tabStop) line.styles.push_back("WS_TABSTOP");
  return line;
}

std::string Script() {
  std::ostringstream out;
  out << "// Written by tools/make_resource_script from ui/resource_ids.h and\n"
         "// ui/control_layout.h at build time; do not edit.\n\n";

  out << "#define IDD_ABOUTBOX " << kDialogAbout << "\n"
      << "#define IDS_ABOUTBOX " << kStringAboutItem << "\n"
      << "#define IDS_FEEDCHECK " << kStringFeedItem << "\n"
      << "#define IDR_MAINFRAME " << kIconApp << "\n\n";

  // The texts the window's tables keep (the about item's own text is in
  // veltaro_pclink.rc).
  out << "STRINGTABLE\nBEGIN\n"
      << "    IDS_FEEDCHECK " << Quoted(kFeedItemText) << "\n"
      << "END\n\n";

  out << kIconApp << " ICON \"icon_" << kIconApp << ".ico\"\n";
  for (const int id : kBitmapIds) out << id << " BITMAP \"bitmap_" << id << ".bmp\"\n";

  // The window: pop-up with caption, system menu and minimise box, no
  // maximise box and no sizing border; its own taskbar button; placed at
  // (0, 0) without the centring style.
  out << "\n// The controls in template order: the tab order, and the dialog groups.\n"
      << kDialogMain << " DIALOGEX 0, 0, " << kTemplateWidthDu << ", " << kTemplateHeightDu << "\n"
      << "STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX\n"
      << "EXSTYLE WS_EX_APPWINDOW\n"
      << "CAPTION " << Quoted(kWindowTitle) << "\n"
      << "FONT " << kTemplateFontPoints << ", " << Quoted(kTemplateFontFace) << ", 400, 0, 0x0\n"
      << "BEGIN\n";
  for (const DialogControl& control : kDialogControls) {
    const ControlLine line = LineFor(control);
    const DialogUnits& at = control.templateRect;
    out << "    CONTROL ";
    if (control.kind == ControlKind::kLamp) {
      out << control.picture;  // the picture by its resource id
    } else if (control.id == kVersionLabel) {
      // The version of the tree the script is compiled in (the resource
      // script includes veltaro_version.h), not of the tree that runs this
      // tool: a cross build may carry another version.
      out << "VELTARO_VERSION";
    } else {
      out << Quoted(control.text);
    }
    out << ", " << control.id << ", " << Quoted(line.windowClass) << ", "
        << Join(line.styles) << ", " << at.x << ", " << at.y << ", " << at.width << ", "
        << at.height;
    if (control.transparent) out << ", WS_EX_TRANSPARENT";
    out << "\n";
  }
  out << "END\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_resource_script <output.rc>\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << Script();
  out.flush();
  if (!out) {
    std::fprintf(stderr, "make_resource_script: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
