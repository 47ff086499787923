#include "win32/skin_button.h"

#include <commctrl.h>
#include <windowsx.h>

#include <string>

namespace veltaro {
namespace {

constexpr UINT_PTR kSubclassId = 0x5342;  // one subclass of ours per control

HBITMAP LoadPicture(int id) {
  return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                         IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

}  // namespace

CxSkinButton::~CxSkinButton() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
  ReleaseImages();
}

bool CxSkinButton::SubclassDlgItem(int id, HWND dialog) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return false;
  hwnd_ = control;
  PreSubclassWindow();
  return SetWindowSubclass(hwnd_, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// The template type decides the behaviour; the owner-drawn type (0x0B, or'ed
// in) replaces it, so the system neither draws nor checks the control.
void CxSkinButton::PreSubclassWindow() {
  const LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  behaviour_ = SkinButtonBehaviour(KindOf(static_cast<ButtonType>(style & BS_TYPEMASK)));
  SetWindowLongW(hwnd_, GWL_STYLE, style | BS_OWNERDRAW);
}

void CxSkinButton::ReleaseImages() {
  for (HBITMAP* image : {&normalImage, &downImage, &overImage, &disabledImage, &focusImage}) {
    if (*image != nullptr) DeleteObject(*image);
    *image = nullptr;
  }
}

void CxSkinButton::SetImages(int normal, int down, int over, int disabled, int focus) {
  ReleaseImages();
  normalImage = LoadPicture(normal);
  downImage = LoadPicture(down);
  overImage = LoadPicture(over);
  disabledImage = LoadPicture(disabled);
  if (focus != 0) focusImage = LoadPicture(focus);
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---- Messages -----------------------------------------------------------------

LRESULT CALLBACK CxSkinButton::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR /*idSubclass*/, DWORD_PTR refData) {
  auto* self = reinterpret_cast<CxSkinButton*>(refData);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
    self->hwnd_ = nullptr;
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }
  return self->WindowProc(message, wParam, lParam);
}

LRESULT CxSkinButton::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(hwnd_, message, wParam, lParam);
}

// Pointer and space-key input goes to the behaviour alone, which does what a
// plain button would (capture, focus, pushed look, click) together with the
// skin's own rules; the system's procedure keeps everything else.
LRESULT CxSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the picture covers the whole button
    case WM_PAINT: {
      Apply(behaviour_.BeforePaint(IsUnderPointerNow()));
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT rect;
      GetClientRect(hwnd_, &rect);
      Paint(dc, rect);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a double-click is a second press
      OnLButtonDown();
      return 0;
    case WM_LBUTTONUP: {
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd_, &at);
      Apply(behaviour_.Release(IsUnderPointer(at)));
      return 0;
    }
    case WM_MOUSEMOVE: {
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd_, &at);
      // The system repeats the last move when the capture changes hands;
      // the pointer has not moved, so the hover look waits for a real move.
      if (lastMove_.has_value() && lastMove_->x == at.x && lastMove_->y == at.y) return 0;
      lastMove_ = at;
      const bool over = IsUnderPointer(at);
      bool granted = false;
      if (behaviour_.WantsLeaveNotification() && over) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        granted = _TrackMouseEvent(&track) != FALSE;
      }
      Apply(behaviour_.Move(over, granted));
      return 0;
    }
    case WM_MOUSELEAVE:
      Apply(behaviour_.Leave());
      return 0;
    case WM_SETFOCUS:
      Apply(behaviour_.FocusGained());
      return Default(message, wParam, lParam);
    case WM_KILLFOCUS:
      Apply(behaviour_.FocusLost());
      return Default(message, wParam, lParam);
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != hwnd_) Apply(behaviour_.CaptureLost());
      return Default(message, wParam, lParam);
    case WM_KEYDOWN:
      if (wParam != VK_SPACE) break;
      // Bit 30: the key was down already, the key is repeating.
      Apply(behaviour_.SpaceDown((lParam & (1L << 30)) != 0));
      return 0;
    case WM_KEYUP:
      if (wParam != VK_SPACE) break;
      Apply(behaviour_.SpaceUp());
      return 0;
    case WM_SKINBUTTON_UNCHECK:
      Apply(behaviour_.Uncheck());
      return 0;
    case BM_SETCHECK:
      Apply(behaviour_.SetCheck(static_cast<int>(wParam)));
      return 0;
    case BM_GETCHECK:
      return behaviour_.Checked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETSTATE:
      Apply(behaviour_.SetState(wParam != 0));
      return 0;
    case BM_GETSTATE:
      return (behaviour_.Pushed() ? BST_PUSHED : 0) | (behaviour_.Checked() ? BST_CHECKED : 0) |
             (GetFocus() == hwnd_ ? BST_FOCUS : 0);
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

void CxSkinButton::OnLButtonDown() {
  bool cancelled = false;
  if (behaviour_.Hovering()) {
    TRACKMOUSEEVENT cancel{sizeof(cancel), TME_LEAVE | TME_CANCEL, hwnd_, 0};
    cancelled = _TrackMouseEvent(&cancel) != FALSE;
  }
  Apply(behaviour_.Press(cancelled));
}

void CxSkinButton::Apply(const ButtonEffects& effects) {
  if (effects.takeCapture) SetCapture(hwnd_);
  if (effects.takeFocus && GetFocus() != hwnd_) SetFocus(hwnd_);
  if (effects.uncheckGroup) UncheckGroup();
  if (effects.releaseCapture && GetCapture() == hwnd_) ReleaseCapture();
  if (effects.repaint) InvalidateRect(hwnd_, nullptr, TRUE);
  if (effects.clicked) {
    SendMessageW(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), BN_CLICKED),
                 reinterpret_cast<LPARAM>(hwnd_));
  }
}

// Posts the uncheck message to every other control of this button's dialog
// group, walking forward until the walk comes back to this button, finds no
// control, or meets its first control again (this button passed over).
void CxSkinButton::UncheckGroup() {
  HWND dialog = GetParent(hwnd_);
  HWND firstMet = nullptr;
  for (HWND control = GetNextDlgGroupItem(dialog, hwnd_, FALSE);
       control != nullptr && control != hwnd_ && control != firstMet;
       control = GetNextDlgGroupItem(dialog, control, FALSE)) {
    if (firstMet == nullptr) firstMet = control;
    PostMessageW(control, WM_SKINBUTTON_UNCHECK, 0, 0);
  }
}

bool CxSkinButton::IsUnderPointer(POINT screen) const { return WindowFromPoint(screen) == hwnd_; }

bool CxSkinButton::IsUnderPointerNow() const {
  POINT at;
  return GetCursorPos(&at) && IsUnderPointer(at);
}

// ---- Drawing ------------------------------------------------------------------

void CxSkinButton::DrawItem(const DRAWITEMSTRUCT& item) { Paint(item.hDC, item.rcItem); }

void CxSkinButton::Paint(HDC dc, const RECT& rect) {
  const bool disabled = !IsWindowEnabled(hwnd_);
  const bool focus = GetFocus() == hwnd_;
  const ButtonImagesPresent present{normalImage != nullptr, downImage != nullptr,
                                    overImage != nullptr, disabledImage != nullptr,
                                    focusImage != nullptr};
  const ButtonLook look = behaviour_.Look(disabled, focus, present);
  const HBITMAP pictures[] = {normalImage, downImage, overImage, disabledImage, focusImage, nullptr};
  DrawPicture(dc, rect, pictures[static_cast<int>(look.picture)]);

  RECT text = rect;
  InflateRect(&text, -2, 0);
  if (look.captionShifted) OffsetRect(&text, 1, 1);
  SetBkMode(dc, TRANSPARENT);
  if (look.captionEmbossed) {
    // A highlight below and right of the grey text.
    DrawCaption(dc, text, GetSysColor(COLOR_3DHILIGHT));
    OffsetRect(&text, -1, -1);
    DrawCaption(dc, text, GetSysColor(COLOR_GRAYTEXT));
    return;
  }
  DrawCaption(dc, text, textColor);
}

// Copies the picture unscaled from its top-left corner. Where the button is
// larger than its picture, the strip left over is painted black, the colour
// of the background around every button of the main window. No picture: the
// button-face colour fills the button.
void CxSkinButton::DrawPicture(HDC dc, const RECT& rect, HBITMAP picture) {
  if (picture == nullptr) {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  BITMAP info{};
  GetObjectW(picture, sizeof(info), &info);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int coveredWidth = info.bmWidth < width ? info.bmWidth : width;
  const int coveredHeight = info.bmHeight < height ? info.bmHeight : height;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  BitBlt(dc, rect.left, rect.top, coveredWidth, coveredHeight, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  if (coveredWidth < width) {
    const RECT right{rect.left + coveredWidth, rect.top, rect.right, rect.bottom};
    FillRect(dc, &right, black);
  }
  if (coveredHeight < height) {
    const RECT below{rect.left, rect.top + coveredHeight, rect.left + coveredWidth, rect.bottom};
    FillRect(dc, &below, black);
  }
}

void CxSkinButton::DrawCaption(HDC dc, const RECT& rect, COLORREF colour) {
  const int length = GetWindowTextLengthW(hwnd_);
  if (length == 0) return;
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd_, caption.data(), length + 1);
  caption.resize(static_cast<std::size_t>(length));
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
  SetTextColor(dc, colour);
  RECT at = rect;
  DrawTextW(dc, caption.c_str(), length, &at, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SelectObject(dc, oldFont);
}

}  // namespace veltaro
