/*
 * Builds a plain top-level window whose controls drive the simulated hardware. Create registers
 * the class, makes the window, then the font, then the controls, which start out showing the
 * hardware's present state. From then on clicks arrive in WindowProc, which finds the object
 * through the window's user data, and OnClicked passes them to the hardware. The hardware is held
 * by reference and must outlive this object.
 */
#include "win32/demo_control.h"

#include "sim/demo_hardware.h"

namespace veltaro {
namespace {

constexpr wchar_t kClassName[] = L"VeltaroPCLinkDemoControl";

// The window's layout in pixels: one column of controls, a row each.
constexpr int kMargin = 12;
// Width of the controls alone; the client area is 380 + 2 * 12 = 404 wide.
constexpr int kWidth = 380;
constexpr int kRow = 22;
constexpr int kGroupTop = 66;

// Both character types are 16 bits wide on Windows.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A class name can be registered once per module, so a later window finds the class and uses it as
// it is.
bool RegisterClassOnce(WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (GetClassInfoExW(Instance(), kClassName, &windowClass)) return true;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = Instance();
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  return RegisterClassExW(&windowClass) != 0;
}

// The system's message font, as dialogs show their texts.
HFONT MessageFont() {
  // Null on failure; the controls then keep their default font. Otherwise the caller owns the
  // font.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

DemoControl::DemoControl(sim::DemoHardware& hardware) : hardware_(hardware) {}

// The window goes first, as its controls still use the font.
DemoControl::~DemoControl() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (font_ != nullptr) DeleteObject(font_);
}

bool DemoControl::Create(int x, int y) {
  if (!RegisterClassOnce(WindowProc)) return false;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // With three devices the group box is 22 + 66 + 8 = 96 high and the client area 66 + 96 + 22 +
  // 24 = 208.
  const int groupHeight = kRow + static_cast<int>(sim::kDemoDeviceCount) * kRow + 8;
  RECT frame{0, 0, kWidth + 2 * kMargin, kGroupTop + groupHeight + kRow + 2 * kMargin};
  // Turns the client size into the outer size; left and top become negative, hence the differences
  // below.
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  hwnd_ = CreateWindowExW(0, kClassName, Wide(sim::kDemoTitle), style, x, y,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                          Instance(), this);
  if (hwnd_ == nullptr) return false;
  // Before the controls, since AddControl hands the font to each as it makes it.
  font_ = MessageFont();
  CreateControls();
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  return true;
}

void DemoControl::CreateControls() {
  AddControl(L"STATIC", sim::kDemoIntro, SS_LEFT, -1, {kMargin, kMargin, kWidth, 18});
  HWND plug = AddControl(L"BUTTON", sim::kDemoPlugged, BS_AUTOCHECKBOX | WS_TABSTOP, kPlugId,
                         {kMargin, 38, kWidth, 20});
  // BM_SETCHECK sends no BN_CLICKED, so setting the start state does not reach the hardware.
  SendMessageW(plug, BM_SETCHECK, hardware_.plugged() ? BST_CHECKED : BST_UNCHECKED, 0);

  const int count = static_cast<int>(sim::kDemoDeviceCount);
  AddControl(L"BUTTON", sim::kDemoDeviceGroup, BS_GROUPBOX, -1,
             {kMargin, kGroupTop, kWidth, kRow + count * kRow + 8});
  for (int i = 0; i < count; ++i) {
    // The first radio starts the group, so that the three check one another.
    const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
    HWND radio = AddControl(L"BUTTON", sim::kDemoDevices[i].text, style, kFirstDeviceId + i,
                            {2 * kMargin, kGroupTop + kRow + i * kRow, kWidth - 2 * kMargin, 20});
    if (static_cast<std::size_t>(i) == hardware_.chosen()) {
      SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    }
  }
  // WS_GROUP here ends the radios' group.
  AddControl(L"STATIC", sim::kDemoNote, SS_LEFT | WS_GROUP, -1,
             {kMargin, kGroupTop + kRow + count * kRow + 16, kWidth, 18});
}

// `place`: left, top, width, height.
HWND DemoControl::AddControl(const wchar_t* className, const char16_t* text, DWORD style, int id,
                             RECT place) {
  HWND control = CreateWindowExW(0, className, Wide(text), WS_CHILD | WS_VISIBLE | style, place.left,
                                 place.top, place.right, place.bottom, hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
  if (control != nullptr && font_ != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  return control;
}

LRESULT CALLBACK DemoControl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that come before this one find no object and get the default processing.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DemoControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    self->OnClicked(LOWORD(wParam));
    return 0;
  }
  // The operator may close the window early; the destructor must then not destroy it again.
  if (self != nullptr && message == WM_NCDESTROY) self->hwnd_ = nullptr;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The buttons check themselves before they tell of the click.
void DemoControl::OnClicked(int id) {
  HWND button = GetDlgItem(hwnd_, id);
  const bool checked = SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (id == kPlugId) {
    hardware_.Plug(checked);
  } else if (id >= kFirstDeviceId && id < kFirstDeviceId + static_cast<int>(sim::kDemoDeviceCount) &&
             checked) {
    // Id 201 gives index 1.
    hardware_.Choose(static_cast<std::size_t>(id - kFirstDeviceId));
  }
}

}  // namespace veltaro
