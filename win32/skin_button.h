// CxSkinButton for Win32: a dialog's BUTTON control, subclassed and made
// owner-drawn, that paints itself from one picture per look and keeps radio
// behaviour for a control made from an automatic radio button. Which picture
// shows and what each input does is SkinButtonBehaviour's (shared with the
// Qt front end); this class forwards the control's messages to it, carries
// out what it answers (capture, focus, the group walk posting
// WM_SKINBUTTON_UNCHECK, repaints, BN_CLICKED to the dialog) and draws.
#pragma once

#include <windows.h>

#include <optional>

#include "ui/skin_button_behaviour.h"

namespace veltaro {

inline constexpr UINT WM_SKINBUTTON_UNCHECK = kSkinButtonUncheckMessage;

class CxSkinButton {
 public:
  CxSkinButton() = default;
  // Releases the pictures and gives the control its own procedure back.
  ~CxSkinButton();
  CxSkinButton(const CxSkinButton&) = delete;
  CxSkinButton& operator=(const CxSkinButton&) = delete;

  // Attaches to control `id` of `dialog`: classifies it by its template type
  // and makes it owner-drawn. False when there is no such control.
  bool SubclassDlgItem(int id, HWND dialog);

  // The pictures, by bitmap resource id, for the normal, pushed (and checked),
  // hover, disabled and focus looks; focus 0 means none.
  void SetImages(int normal, int down, int over, int disabled, int focus);

  // The dialog's WM_DRAWITEM for this control (the system asks the dialog to
  // draw an owner-drawn button when its focus changes).
  void DrawItem(const DRAWITEMSTRUCT& item);

  HWND GetSafeHwnd() const { return hwnd_; }
  const SkinButtonBehaviour& Behaviour() const { return behaviour_; }

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR idSubclass, DWORD_PTR refData);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
  void PreSubclassWindow();
  void Apply(const ButtonEffects& effects);
  void UncheckGroup();
  // The window under the pointer (at `screen`) is this button.
  bool IsUnderPointer(POINT screen) const;
  bool IsUnderPointerNow() const;
  void OnLButtonDown();
  void Paint(HDC dc, const RECT& rect);
  void DrawPicture(HDC dc, const RECT& rect, HBITMAP picture);
  void DrawCaption(HDC dc, const RECT& rect, COLORREF colour);
  void ReleaseImages();

  HWND hwnd_ = nullptr;
  SkinButtonBehaviour behaviour_{ButtonKind::kPush};
  HBITMAP normalImage = nullptr;
  HBITMAP downImage = nullptr;
  HBITMAP overImage = nullptr;
  HBITMAP disabledImage = nullptr;
  HBITMAP focusImage = nullptr;
  COLORREF textColor = GetSysColor(COLOR_BTNTEXT);
  std::optional<POINT> lastMove_;  // screen position of the last pointer move
};

}  // namespace veltaro
