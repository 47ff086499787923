// Where the main window puts its controls, in client pixels, and which
// pictures its skinned buttons show. One table for every front end and for
// the artwork tool, which paints copies of the radios, lamps and buttons into
// the background exactly where the live controls cover them.
#pragma once

#include "ui/control_ids.h"
#include "ui/resource_ids.h"

namespace veltaro {

// The client area: exactly the background picture, once.
inline constexpr int kClientWidth = 833;
inline constexpr int kClientHeight = 462;

enum class ControlKind { kRadio, kLamp, kLabel, kCombo, kPushButton };

// The font a control is given just before it is moved.
enum class ControlFont { kNone, kLabel, kCombo };

struct ControlRect {
  int id;
  int x, y, width, height;
  ControlKind kind;
  ControlFont font;

  constexpr int Right() const { return x + width; }    // exclusive
  constexpr int Bottom() const { return y + height; }  // exclusive
};

// In the order the layout moves them. A drop-down list's height is the whole
// control's; its selection field takes its height from the font.
inline constexpr ControlRect kControlLayout[] = {
    {kEscRadio, 33, 56, 155, 38, ControlKind::kRadio, ControlFont::kNone},
    {kBoxRadio, 33, 92, 155, 35, ControlKind::kRadio, ControlFont::kNone},
    {kAdapterLight, 32, 170, 32, 33, ControlKind::kLamp, ControlFont::kNone},
    {kDeviceLight, 32, 204, 32, 32, ControlKind::kLamp, ControlFont::kNone},
    {kVersionLabel, 754, 33, 54, 18, ControlKind::kLabel, ControlFont::kLabel},
    {kModelLabel, 40, 282, 140, 18, ControlKind::kLabel, ControlFont::kLabel},
    {kFirmwareLabel, 40, 348, 140, 18, ControlKind::kLabel, ControlFont::kLabel},
    {kStatusLine, 42, 395, 750, 36, ControlKind::kLabel, ControlFont::kLabel},
    {kModelCombo, 192, 279, 217, 14, ControlKind::kCombo, ControlFont::kCombo},
    {kFirmwareCombo, 192, 345, 217, 14, ControlKind::kCombo, ControlFont::kCombo},
    {kSelectButton, 420, 275, 93, 33, ControlKind::kPushButton, ControlFont::kNone},
    {kUpdateButton, 420, 340, 93, 33, ControlKind::kPushButton, ControlFont::kNone},
};

// The placement of control `id`; a zero-sized rectangle for an unknown id.
constexpr ControlRect LayoutOf(int id) {
  for (const ControlRect& control : kControlLayout) {
    if (control.id == id) return control;
  }
  return ControlRect{id, 0, 0, 0, 0, ControlKind::kLabel, ControlFont::kNone};
}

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
