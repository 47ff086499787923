// The main window's controls in one table: for each its id, kind, template
// text or picture, dialog group, place and font. Every front end builds its
// window from it, the Windows resource script is checked against it, and
// the artwork tool paints copies of the radios, lamps and buttons into the
// background exactly where the live controls cover them.
#pragma once

#include <array>
#include <cstddef>

#include "veltaro_version.h"
#include "ui/control_ids.h"
#include "ui/resource_ids.h"

namespace veltaro {

// The client area: exactly the background picture, once.
inline constexpr int kClientWidth = 833;
inline constexpr int kClientHeight = 462;

// Dialog template 102: its size in dialog units, and its font (Arial 12 pt).
inline constexpr int kTemplateWidthDu = 371;
inline constexpr int kTemplateHeightDu = 208;
inline constexpr char16_t kTemplateFontFace[] = u"Arial";
inline constexpr int kTemplateFontPoints = 12;

// Skinned buttons: the two push buttons (SELECT the default one) and the two
// automatic radios; static pictures (the lamps); static texts; drop-down
// lists without edit field.
enum class ControlKind { kRadio, kLamp, kLabel, kCombo, kPushButton };

// The font a control is given just before it is moved.
enum class ControlFont { kNone, kLabel, kCombo };

// How a static text sits in its box: centred on one line, or from the left
// with word wrap.
enum class TextAlign { kNone, kCentre, kLeftWrap };

// A rectangle in client pixels.
struct ControlRect {
  int id;
  int x, y, width, height;
  ControlKind kind;
  ControlFont font;

  constexpr int Right() const { return x + width; }    // exclusive
  constexpr int Bottom() const { return y + height; }  // exclusive
};

// A rectangle in dialog units, as the template gives it.
struct DialogUnits {
  int x, y, width, height;
};

struct DialogControl {
  int id;
  ControlKind kind;
  const char16_t* text;  // the template's text (empty for none)
  int picture;           // a lamp's template picture; 0 for other kinds
  bool defaultButton;    // the default push button (Enter presses it)
  bool tabStop;
  bool groupStart;       // starts a dialog group
  bool transparent;      // transparent extended style
  TextAlign align;
  DialogUnits templateRect;  // where the template puts it
  ControlRect placed;        // where the layout moves it, in client pixels
  int layoutStep;            // the order in which the layout moves it (0 first)
};

// Dialog template 102 in template order: the tab order, which also decides
// the dialog groups. The group that statusLine starts runs through the two
// radios, which therefore share it with no other button.
inline constexpr DialogControl kDialogControls[] = {
    {kSelectButton, ControlKind::kPushButton, u"", 0, true, true, false, false, TextAlign::kNone,
     {187, 124, 41, 15}, {kSelectButton, 420, 275, 93, 33, ControlKind::kPushButton, ControlFont::kNone}, 10},
    {kUpdateButton, ControlKind::kPushButton, u"", 0, false, true, false, false, TextAlign::kNone,
     {187, 153, 41, 15}, {kUpdateButton, 420, 340, 93, 33, ControlKind::kPushButton, ControlFont::kNone}, 11},
    {kVersionLabel, ControlKind::kLabel, u"" VELTARO_VERSION, 0, false, false, true, true, TextAlign::kCentre,
     {336, 15, 24, 8}, {kVersionLabel, 754, 33, 54, 18, ControlKind::kLabel, ControlFont::kLabel}, 4},
    {kModelCombo, ControlKind::kCombo, u"", 0, false, true, false, false, TextAlign::kNone,
     {86, 126, 97, 6}, {kModelCombo, 192, 279, 217, 14, ControlKind::kCombo, ControlFont::kCombo}, 8},
    {kFirmwareCombo, ControlKind::kCombo, u"", 0, false, true, false, false, TextAlign::kNone,
     {86, 155, 97, 6}, {kFirmwareCombo, 192, 345, 217, 14, ControlKind::kCombo, ControlFont::kCombo}, 9},
    {kStatusLine, ControlKind::kLabel, u"Status Message", 0, false, false, true, false, TextAlign::kLeftWrap,
     {19, 178, 334, 16}, {kStatusLine, 42, 395, 750, 36, ControlKind::kLabel, ControlFont::kLabel}, 7},
    {kAdapterLight, ControlKind::kLamp, u"", kBitmapLampRed, false, false, false, false, TextAlign::kNone,
     {14, 77, 14, 15}, {kAdapterLight, 32, 170, 32, 33, ControlKind::kLamp, ControlFont::kNone}, 2},
    {kDeviceLight, ControlKind::kLamp, u"", kBitmapLampRedSmall, false, false, false, false, TextAlign::kNone,
     {14, 92, 14, 14}, {kDeviceLight, 32, 204, 32, 32, ControlKind::kLamp, ControlFont::kNone}, 3},
    {kEscRadio, ControlKind::kRadio, u"", 0, false, false, false, true, TextAlign::kNone,
     {15, 25, 69, 17}, {kEscRadio, 33, 56, 155, 38, ControlKind::kRadio, ControlFont::kNone}, 0},
    {kBoxRadio, ControlKind::kRadio, u"", 0, false, false, false, true, TextAlign::kNone,
     {15, 41, 69, 16}, {kBoxRadio, 33, 92, 155, 35, ControlKind::kRadio, ControlFont::kNone}, 1},
    {kModelLabel, ControlKind::kLabel, u"Device Model", 0, false, false, true, false, TextAlign::kCentre,
     {18, 127, 62, 8}, {kModelLabel, 40, 282, 140, 18, ControlKind::kLabel, ControlFont::kLabel}, 5},
    {kFirmwareLabel, ControlKind::kLabel, u"Frimware Ver", 0, false, false, true, false, TextAlign::kCentre,
     {18, 157, 62, 8}, {kFirmwareLabel, 40, 348, 140, 18, ControlKind::kLabel, ControlFont::kLabel}, 6},
};

inline constexpr std::size_t kDialogControlCount = std::size(kDialogControls);

// The entry of control `id`; for an unknown id, an empty label with a
// zero-sized rectangle.
constexpr DialogControl ControlOf(int id) {
  for (const DialogControl& control : kDialogControls) {
    if (control.id == id) return control;
  }
  return DialogControl{id, ControlKind::kLabel, u"", 0, false, false, false, false, TextAlign::kNone,
                       {0, 0, 0, 0}, {id, 0, 0, 0, 0, ControlKind::kLabel, ControlFont::kNone}, -1};
}

// The placement of control `id`; a zero-sized rectangle for an unknown id.
constexpr ControlRect LayoutOf(int id) { return ControlOf(id).placed; }

// The placements in the order the layout moves the controls. A drop-down
// list's height is the whole control's; its selection field takes its
// height from the font. The two push buttons move last, after the lists'
// window texts are set.
inline constexpr std::array<ControlRect, kDialogControlCount> kControlLayout = [] {
  std::array<ControlRect, kDialogControlCount> ordered{};
  for (const DialogControl& control : kDialogControls) {
    ordered[static_cast<std::size_t>(control.layoutStep)] = control.placed;
  }
  return ordered;
}();

// Window texts the layout gives the two lists before the display is reset.
inline constexpr char16_t kModelComboLayoutText[] = u"Select Device Model";
inline constexpr char16_t kFirmwareComboLayoutText[] = u"Select Device Firmware";

// The pictures of the four skinned buttons, by resource id; focus 0: none.
struct ButtonImageSet {
  int id;
  int normal, down, over, disabled, focus;
};

inline constexpr ButtonImageSet kButtonImages[] = {
    {kEscRadio, kBitmapRadioEsc, kBitmapRadioEscChecked, kBitmapRadioEsc, kBitmapRadioEsc,
     kBitmapRadioEsc},
    {kBoxRadio, kBitmapRadioBox, kBitmapRadioBoxChecked, kBitmapRadioBox, kBitmapRadioBox,
     kBitmapRadioBox},
    {kSelectButton, kBitmapSelect, kBitmapSelect, kBitmapSelectOver, kBitmapSelect, 0},
    {kUpdateButton, kBitmapUpdate, kBitmapUpdate, kBitmapUpdateOver, kBitmapUpdate, 0},
};

// Fonts: Arial at a cell height (ascent plus descent) in pixels.
inline constexpr int kLabelFontCellHeight = 18;
inline constexpr int kLabelFontWeight = 500;
inline constexpr int kComboFontCellHeight = 16;
inline constexpr int kComboFontWeight = 400;

}  // namespace veltaro
