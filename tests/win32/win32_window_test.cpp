// The Win32 main window, created for real (under Wine in CI) over the
// shipped catalogue and a simulated adapter: its resources and its size and
// controls after the layout, the system-menu item and the about box, the
// pictures its skinned buttons show for scripted input (read back from the
// screen), the upload job's reports reaching the window's thread, and the
// real MessageBoxW, whose modal loop keeps delivering the poll timer's
// ticks. What the window shows when is the presenter's (tests/presenter);
// these tests hold what only Win32 does.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/product_catalog.h"
#include "link/device_commands.h"
#include "link/system_ports.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/support/bin_dir.h"
#include "ui/control_layout.h"
#include "core/supervision_timing.h"
#include "ui/resource_ids.h"
#include "veltaro_version.h"
#include "win32/main_dialog.h"

namespace veltaro {
namespace {

std::wstring Text(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[64] = {};
  GetClassNameW(window, buffer, 64);
  return buffer;
}

std::wstring Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

RECT ClientRectOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Runs everything the thread's queue holds, sent messages included.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps messages until `done` holds, for at most `limitMs` of real time (the
// window's own timers run meanwhile). False when the limit came first.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 10000) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                              QS_ALLINPUT);
    Pump();
  }
  return true;
}

// Pixels read back from a device context, top row first, as 0x00RRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<COLORREF> rgb;
  COLORREF At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

Pixels ReadDc(HDC dc, int x, int y, int width, int height) {
  Pixels out{width, height, std::vector<COLORREF>(static_cast<std::size_t>(width * height))};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  for (std::size_t i = 0; i < out.rgb.size(); ++i) out.rgb[i] = p[i] & 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
  return out;
}

Pixels PictureResource(int id) {
  HBITMAP picture = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP info{};
  GetObjectW(picture, sizeof(info), &info);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, picture);
  Pixels out = ReadDc(dc, 0, 0, info.bmWidth, info.bmHeight);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DeleteObject(picture);
  return out;
}

// What the control shows now, read back from its device context.
Pixels Shown(HWND control, int width, int height) {
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC dc = GetDC(control);
  Pixels out = ReadDc(dc, 0, 0, width, height);
  ReleaseDC(control, dc);
  return out;
}

// How many pixels of the picture the control shows differently.
int Differences(const Pixels& shown, const Pixels& picture) {
  int differ = 0;
  for (int y = 0; y < std::min(shown.height, picture.height); ++y) {
    for (int x = 0; x < std::min(shown.width, picture.width); ++x) {
      if (shown.At(x, y) != picture.At(x, y)) ++differ;
    }
  }
  return differ;
}

bool ShowsGreenLamp(HWND lamp) {
  static const Pixels green = PictureResource(kBitmapLampGreen);
  return Differences(Shown(lamp, green.width, green.height), green) == 0;
}

// The message boxes the main window opens on this thread, seen as the
// window system creates them (a CBT hook) and closed `holdMs` after they
// came up by a thread timer, which the box's own modal loop dispatches.
// Without an owner: the boxes of any window (the main window itself has
// none).
class MessageBoxes {
 public:
  struct Box {
    HWND hwnd = nullptr;
    std::wstring text, caption;  // read just before it is closed
    bool closed = false;
  };

  MessageBoxes(HWND owner, UINT holdMs) : owner_(owner), holdMs_(std::max<UINT>(holdMs, USER_TIMER_MINIMUM)) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
  }
  ~MessageBoxes() {
    UnhookWindowsHookEx(hook_);
    for (const auto& [timer, index] : timers_) KillTimer(nullptr, timer);
    current_ = nullptr;
  }
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  const std::vector<Box>& seen() const { return seen_; }
  bool anyOpen() const {
    return std::any_of(seen_.begin(), seen_.end(), [](const Box& box) { return !box.closed; });
  }
  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> texts;
    for (const Box& box : seen_) texts.push_back(box.text);
    return texts;
  }
  // Runs as the box is created, before it shows.
  std::function<void()> onCreate;
  // Runs while the box is still up, just before it is closed.
  std::function<void(const Box&)> beforeClose;
  // The button the box is closed with (IDOK unless given): a question's
  // IDYES or IDNO.
  std::function<WPARAM(const Box&)> closeWith;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && current_ != nullptr) {
      const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
      HWND window = reinterpret_cast<HWND>(wParam);
      HWND parent = create->lpcs->hwndParent;
      const bool owned = current_->owner_ != nullptr ? parent == current_->owner_ : parent != nullptr;
      if (owned && ClassOf(window) == L"#32770") {
        Box box;
        box.hwnd = window;
        current_->seen_.push_back(box);
        const UINT_PTR timer = SetTimer(nullptr, 0, current_->holdMs_, Close);
        current_->timers_[timer] = current_->seen_.size() - 1;
        if (current_->onCreate) current_->onCreate();
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static void CALLBACK Close(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (current_ == nullptr) return;
    const auto found = current_->timers_.find(timer);
    if (found == current_->timers_.end()) return;
    Box& box = current_->seen_[found->second];
    current_->timers_.erase(found);
    if (!IsWindow(box.hwnd)) return;
    box.caption = Text(box.hwnd);
    // The text is the static control that shows no icon.
    EnumChildWindows(
        box.hwnd,
        [](HWND child, LPARAM out) {
          const LONG style = GetWindowLongW(child, GWL_STYLE);
          if (ClassOf(child) == L"Static" && (style & SS_TYPEMASK) != SS_ICON && GetWindowTextLengthW(child) > 0) {
            *reinterpret_cast<std::wstring*>(out) = Text(child);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&box.text));
    if (current_->beforeClose) current_->beforeClose(box);
    box.closed = true;
    PostMessageW(box.hwnd, WM_COMMAND, current_->closeWith ? current_->closeWith(box) : IDOK, 0);
  }

  static inline MessageBoxes* current_ = nullptr;
  HWND owner_;
  UINT holdMs_;
  HHOOK hook_ = nullptr;
  std::vector<Box> seen_;
  std::map<UINT_PTR, std::size_t> timers_;
};

// Messages the main window receives, watched from outside it.
struct WindowWatch {
  std::vector<int> clicks;
  std::function<void(HWND)> onModalIdle;
  std::function<void(WPARAM)> afterTimer;
};

LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* watch = reinterpret_cast<WindowWatch*>(data);
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) watch->clicks.push_back(LOWORD(wParam));
  if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && watch->onModalIdle) {
    watch->onModalIdle(reinterpret_cast<HWND>(lParam));
  }
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  if (message == WM_TIMER && watch->afterTimer) watch->afterTimer(wParam);
  return result;
}

// Picks an entry of a selector as the operator does: the list's selection
// changes and the window hears of it.
void PickEntry(HWND dialog, int comboId, const wchar_t* text) {
  HWND combo = GetDlgItem(dialog, comboId);
  const LRESULT entry =
      SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  ASSERT_NE(entry, CB_ERR) << "no entry " << std::string(text, text + wcslen(text));
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// A click command as a button sends it.
void ClickCommand(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The dialog over a simulated adapter with the shipped catalogue.
class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter = std::make_unique<sim::SimulatedAdapter>();
    ports = std::make_unique<sim::SimulatedPortBackend>(*adapter);
    dialog = std::make_unique<CVeltaroPCLinkDlg>(*ports, test::BinDir());
    hwnd = dialog->Create();
    ASSERT_NE(hwnd, nullptr) << "the window did not come up";
    SetWindowSubclass(hwnd, Watch, 1, reinterpret_cast<DWORD_PTR>(&watch));
    StopTicks();
    Pump();
  }
  void TearDown() override {
    if (hwnd != nullptr && IsWindow(hwnd)) RemoveWindowSubclass(hwnd, Watch, 1);
    dialog.reset();
    Pump();
  }

  HWND Item(int id) const { return GetDlgItem(hwnd, id); }
  // Ticks come only from the test. True when poll timer 1 was running.
  bool StopTicks() { return KillTimer(hwnd, kPollTimer) != FALSE; }
  void Tick() { SendMessageW(hwnd, WM_TIMER, kPollTimer, 0); }
  LinkStage Stage() { return dialog->presenter().session().linkStage(); }

  // Pointer input as the window system delivers it to a control: the
  // pointer goes there first, so the control finds it where the message
  // says.
  void Mouse(int id, UINT message, int x, int y) {
    POINT screen{x, y};
    ClientToScreen(Item(id), &screen);
    SetCursorPos(screen.x, screen.y);
    SendMessageW(Item(id), message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
    Pump();
  }
  // A left click in the middle of a control.
  void Click(int id) {
    Mouse(id, WM_LBUTTONDOWN, 20, 15);
    Mouse(id, WM_LBUTTONUP, 20, 15);
  }

  // ESC chosen with the sample ESC behind the adapter, ticked until it is
  // identified.
  void IdentifySampleEsc() {
    adapter->Attach(sim::MakeSampleEsc());
    Click(kEscRadio);
    StopTicks();  // the switch started it again
    for (int tick = 0; tick < 3 && Stage() != LinkStage::kIdentified; ++tick) Tick();
    ASSERT_EQ(Stage(), LinkStage::kIdentified);
  }

  std::unique_ptr<sim::SimulatedAdapter> adapter;
  std::unique_ptr<sim::SimulatedPortBackend> ports;
  std::unique_ptr<CVeltaroPCLinkDlg> dialog;
  HWND hwnd = nullptr;
  WindowWatch watch;
};

TEST_F(Win32Window, ClientAreaIsTheBackgroundPicture) {
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, kClientWidth);
  EXPECT_EQ(client.bottom, kClientHeight);
  EXPECT_EQ(Text(hwnd), L"Veltaro Racing PC Link");
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)), dialog->OnQueryDragIcon());
  EXPECT_NE(dialog->OnQueryDragIcon(), nullptr);
  // Poll timer 1 runs from the start.
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select a Device");
}

// ---- Dialog template 102 as compiled into the program ---------------------------------

// Reads a DLGTEMPLATEEX: a header, then each control, DWORD-aligned.
class TemplateReader {
 public:
  explicit TemplateReader(const void* data) : at_(static_cast<const BYTE*>(data)) {}
  template <class T>
  T Read() {
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A string, or an ordinal written as 0xFFFF and a number ("#n").
  std::wstring StringOrOrdinal() {
    const WORD first = Read<WORD>();
    if (first == 0xFFFF) return L"#" + std::to_wstring(Read<WORD>());
    std::wstring text;
    for (WORD c = first; c != 0; c = Read<WORD>()) text += static_cast<wchar_t>(c);
    return text;
  }
  void AlignToDword() {
    while (reinterpret_cast<std::uintptr_t>(at_) % 4 != 0) ++at_;
  }
  void Skip(std::size_t bytes) { at_ += bytes; }

 private:
  const BYTE* at_;
};

// A window class as the template names it, by name (whose case does not
// count) or by one of the predefined classes' ordinals; in upper case.
std::wstring ClassName(const std::wstring& classOrOrdinal) {
  static const std::map<std::wstring, std::wstring> ordinals = {
      {L"#128", L"BUTTON"}, {L"#130", L"STATIC"}, {L"#133", L"COMBOBOX"}};
  const auto found = ordinals.find(classOrOrdinal);
  if (found != ordinals.end()) return found->second;
  std::wstring upper = classOrOrdinal;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  return upper;
}

// The template is written from the control table at build time: every
// control, in table order, with the table's kind, styles, group, text or
// picture and rectangle; the window's caption, size and font; and every
// resource in Chinese (Simplified, PRC).
TEST(Win32Resources, DialogTemplateIsTheControlTable) {
  const WORD chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
  HRSRC found = FindResourceExW(nullptr, RT_DIALOG, MAKEINTRESOURCEW(kDialogMain), chinese);
  ASSERT_NE(found, nullptr);
  TemplateReader reader(LockResource(LoadResource(nullptr, found)));
  ASSERT_EQ(reader.Read<WORD>(), 1);       // dlgVer
  ASSERT_EQ(reader.Read<WORD>(), 0xFFFF);  // an extended template
  reader.Read<DWORD>();                    // help id
  EXPECT_EQ(reader.Read<DWORD>(), static_cast<DWORD>(WS_EX_APPWINDOW));
  EXPECT_EQ(reader.Read<DWORD>(),
            static_cast<DWORD>(DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  const WORD count = reader.Read<WORD>();
  EXPECT_EQ(count, kDialogControlCount);
  EXPECT_EQ(reader.Read<short>(), 0);
  EXPECT_EQ(reader.Read<short>(), 0);
  EXPECT_EQ(reader.Read<short>(), kTemplateWidthDu);
  EXPECT_EQ(reader.Read<short>(), kTemplateHeightDu);
  EXPECT_EQ(reader.StringOrOrdinal(), L"");  // no menu
  EXPECT_EQ(reader.StringOrOrdinal(), L"");  // the dialog class
  EXPECT_EQ(reader.StringOrOrdinal(), L"Veltaro Racing PC Link");
  EXPECT_EQ(reader.Read<WORD>(), kTemplateFontPoints);
  EXPECT_EQ(reader.Read<WORD>(), FW_NORMAL);
  reader.Read<BYTE>();                   // italic
  EXPECT_EQ(reader.Read<BYTE>(), ANSI_CHARSET);
  EXPECT_EQ(reader.StringOrOrdinal(), Wide(kTemplateFontFace));

  for (std::size_t i = 0; i < std::min<std::size_t>(count, kDialogControlCount); ++i) {
    const DialogControl& control = kDialogControls[i];
    SCOPED_TRACE(control.id);
    reader.AlignToDword();
    reader.Read<DWORD>();  // help id
    const DWORD exStyle = reader.Read<DWORD>();
    const DWORD style = reader.Read<DWORD>();
    const short x = reader.Read<short>(), y = reader.Read<short>();
    const short width = reader.Read<short>(), height = reader.Read<short>();
    EXPECT_EQ(reader.Read<DWORD>(), static_cast<DWORD>(control.id));
    const std::wstring windowClass = ClassName(reader.StringOrOrdinal());
    const std::wstring text = reader.StringOrOrdinal();
    reader.Skip(reader.Read<WORD>());  // creation data

    EXPECT_EQ(x, control.templateRect.x);
    EXPECT_EQ(y, control.templateRect.y);
    EXPECT_EQ(width, control.templateRect.width);
    EXPECT_EQ(height, control.templateRect.height);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_EQ((style & WS_GROUP) != 0, control.groupStart);
    EXPECT_EQ((style & WS_TABSTOP) != 0, control.tabStop);
    EXPECT_EQ((exStyle & WS_EX_TRANSPARENT) != 0, control.transparent);
    switch (control.kind) {
      case ControlKind::kPushButton:
        EXPECT_EQ(windowClass, L"BUTTON");
        EXPECT_EQ(style & BS_TYPEMASK, control.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
      case ControlKind::kRadio:
        EXPECT_EQ(windowClass, L"BUTTON");
        EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
        break;
      case ControlKind::kLabel:
        EXPECT_EQ(windowClass, L"STATIC");
        EXPECT_EQ(style & SS_TYPEMASK,
                  static_cast<DWORD>(control.align == TextAlign::kLeftWrap ? SS_LEFT : SS_CENTER));
        break;
      case ControlKind::kLamp:
        EXPECT_EQ(windowClass, L"STATIC");
        EXPECT_EQ(style & SS_TYPEMASK, static_cast<DWORD>(SS_BITMAP));
        EXPECT_EQ(text, L"#" + std::to_wstring(control.picture));
        continue;
      case ControlKind::kCombo:
        EXPECT_EQ(windowClass, L"COMBOBOX");
        EXPECT_EQ(style & 3, static_cast<DWORD>(CBS_DROPDOWNLIST));
        EXPECT_TRUE(style & WS_VSCROLL);
        EXPECT_FALSE(style & CBS_SORT);
        break;
    }
    EXPECT_EQ(text, Wide(control.text));
  }

  // The pictures, the icon and the about box are Chinese resources too.
  for (int id : kBitmapIds) {
    EXPECT_NE(FindResourceExW(nullptr, RT_BITMAP, MAKEINTRESOURCEW(id), chinese), nullptr) << id;
  }
  EXPECT_NE(FindResourceExW(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(kIconApp), chinese), nullptr);
  EXPECT_NE(FindResourceExW(nullptr, RT_DIALOG, MAKEINTRESOURCEW(kDialogAbout), chinese), nullptr);
}

// ---- The window after the layout ---------------------------------------------------------

// Every control where the layout puts it, of its class; the four buttons
// owner-drawn. A drop-down list takes the height of its selection field
// from its font, so only its place and width are the table's.
TEST_F(Win32Window, ControlsAfterTheLayout) {
  for (const ControlRect& place : kControlLayout) {
    SCOPED_TRACE(place.id);
    HWND control = Item(place.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetDlgCtrlID(control), place.id);
    const RECT at = ClientRectOf(control);
    EXPECT_EQ(at.left, place.x);
    EXPECT_EQ(at.top, place.y);
    EXPECT_EQ(at.right - at.left, place.width);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    switch (place.kind) {
      case ControlKind::kRadio:
      case ControlKind::kPushButton:
        EXPECT_EQ(ClassOf(control), L"Button");
        EXPECT_EQ(style & BS_TYPEMASK, BS_OWNERDRAW);
        EXPECT_EQ(at.bottom - at.top, place.height);
        break;
      case ControlKind::kLamp:
        EXPECT_EQ(ClassOf(control), L"Static");
        EXPECT_EQ(style & SS_TYPEMASK, SS_BITMAP);
        EXPECT_EQ(at.bottom - at.top, place.height);
        break;
      case ControlKind::kLabel:
        EXPECT_EQ(ClassOf(control), L"Static");
        EXPECT_EQ(at.bottom - at.top, place.height);
        break;
      case ControlKind::kCombo:
        EXPECT_EQ(ClassOf(control), L"ComboBox");
        EXPECT_EQ(style & 3, CBS_DROPDOWNLIST);
        EXPECT_GE(at.bottom - at.top, place.height);
        break;
    }
  }
  // The start display.
  EXPECT_EQ(Text(Item(kVersionLabel)), L"" VELTARO_VERSION);
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select a Device");
  EXPECT_EQ(Text(Item(kModelLabel)), L"None Selected");
  EXPECT_EQ(Text(Item(kFirmwareLabel)), L"Disconnected");
  EXPECT_EQ(SendMessageW(Item(kModelCombo), CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(Item(kFirmwareCombo), CB_GETCOUNT, 0, 0), 0);
  EXPECT_FALSE(ShowsGreenLamp(Item(kAdapterLight)));
}

// The fonts: Arial asked for by cell height, 18 (labels) and 16 (lists): a
// positive height, so the cell (not the character) gets that height. Wine
// maps Arial to a metric-compatible face and may land a pixel short.
TEST_F(Win32Window, FontsByCellHeight) {
  const struct {
    int id, cellHeight, weight;
  } rows[] = {{kStatusLine, 18, 500}, {kModelLabel, 18, 500}, {kModelCombo, 16, 400}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(Item(row.id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logical{};
    GetObjectW(font, sizeof(logical), &logical);
    EXPECT_EQ(logical.lfHeight, row.cellHeight);
    EXPECT_EQ(logical.lfWeight, row.weight);
    EXPECT_STREQ(logical.lfFaceName, L"Arial");
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    EXPECT_LE(metrics.tmHeight, row.cellHeight);
    EXPECT_GE(metrics.tmHeight, row.cellHeight - 1);
    // The character height is the cell less its internal leading.
    EXPECT_LT(metrics.tmHeight - metrics.tmInternalLeading, row.cellHeight);
  }
}

TEST_F(Win32Window, AboutItemOpensTheAboutBox) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
  wchar_t text[128] = {};
  GetMenuStringW(menu, count - 1, text, 128, MF_BYPOSITION);
  EXPECT_STREQ(text, L"关于 VeltaroPCLink(&A)...");
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof(separator);
  separator.fMask = MIIM_FTYPE;
  GetMenuItemInfoW(menu, count - 2, TRUE, &separator);
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

  // The about box, seen and closed once its modal loop idles.
  std::wstring caption, label;
  HWND owner = nullptr;
  watch.onModalIdle = [&](HWND about) {
    if (!caption.empty()) return;
    caption = Text(about);
    owner = GetWindow(about, GW_OWNER);
    wchar_t buffer[128] = {};
    EnumChildWindows(
        about,
        [](HWND child, LPARAM out) {
          if (ClassOf(child) == L"Static" && GetWindowTextLengthW(child) > 0) {
            GetWindowTextW(child, reinterpret_cast<wchar_t*>(out), 128);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(buffer));
    label = buffer;
    PostMessageW(about, WM_COMMAND, IDOK, 0);
  };
  SendMessageW(hwnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  EXPECT_EQ(caption, L"关于 VeltaroPCLink");
  EXPECT_EQ(label, L"VeltaroPCLink，版本 " VELTARO_VERSION);
  EXPECT_EQ(owner, hwnd);
}

// A feed item's client that answers from memory: a newer set, whose
// install fails. Notes how often it was asked.
class ScriptedFeed final : public FeedClient {
 public:
  FeedAnswer Check(const std::function<bool()>&) override {
    ++checks;
    return {FeedAnswer::Kind::kNewer, u"A newer list. Install it?", {}};
  }
  FeedAnswer Install(const std::function<bool(int)>&) override {
    ++installs;
    return {FeedAnswer::Kind::kFault, u"It could not be installed.", {}};
  }
  void NowInUse(const std::filesystem::path&) override {}
  std::atomic<int> checks{0};
  std::atomic<int> installs{0};
};

// Without a feed the about item follows the separator (AboutItemOpensTheAboutBox);
// with one, the feed item comes between them, and choosing it asks the
// feed on the worker and then asks the operator; No installs nothing, Yes
// installs and says how that went.
TEST_F(Win32Window, FeedItemBesideTheAboutItemAsksBeforeInstalling) {
  auto feed = std::make_shared<ScriptedFeed>();
  CVeltaroPCLinkDlg withFeed(*ports, test::BinDir(), feed);
  HWND window = withFeed.Create();
  ASSERT_NE(window, nullptr);
  KillTimer(window, kPollTimer);
  HMENU menu = GetSystemMenu(window, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 3);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
  EXPECT_EQ(GetMenuItemID(menu, count - 2), IDM_FEEDCHECK);
  wchar_t text[128] = {};
  GetMenuStringW(menu, count - 2, text, 128, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Check for firmware updates\u2026");
  EXPECT_EQ(GetMenuState(menu, IDM_FEEDCHECK, MF_BYCOMMAND) & MF_GRAYED, 0u);
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof(separator);
  separator.fMask = MIIM_FTYPE;
  GetMenuItemInfoW(menu, count - 3, TRUE, &separator);
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
  // The window without a feed has no such item.
  EXPECT_EQ(GetMenuState(GetSystemMenu(hwnd, FALSE), IDM_FEEDCHECK, MF_BYCOMMAND), 0xFFFFFFFFu);

  // Each box as it comes; the question answered with `answer`.
  MessageBoxes boxes(window, 0);
  WPARAM answer = IDNO;
  boxes.closeWith = [&](const MessageBoxes::Box& box) -> WPARAM {
    return box.text == L"A newer list. Install it?" ? answer : IDOK;
  };
  const auto settled = [&](std::size_t count) {
    return boxes.seen().size() == count && !boxes.anyOpen() && withFeed.presenter().state().feedItemEnabled;
  };

  SendMessageW(window, WM_SYSCOMMAND, IDM_FEEDCHECK, 0);
  ASSERT_TRUE(PumpUntil([&] { return settled(1); }));
  EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"A newer list. Install it?"});
  EXPECT_EQ(feed->checks.load(), 1);
  EXPECT_EQ(feed->installs.load(), 0);

  answer = IDYES;
  SendMessageW(window, WM_SYSCOMMAND, IDM_FEEDCHECK, 0);
  ASSERT_TRUE(PumpUntil([&] { return settled(3); }));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::wstring>{L"A newer list. Install it?", L"A newer list. Install it?",
                                                       L"It could not be installed."}));
  EXPECT_EQ(feed->installs.load(), 1);
}

// ---- Skinned buttons -------------------------------------------------------------------------

// SELECT: over picture while hovered, its down picture (the normal one) while
// pressed and after the release, until the pointer moves again.
TEST_F(Win32Window, SelectButtonPicturesFollowThePointer) {
  const Pixels select = PictureResource(kBitmapSelect);
  const Pixels selectOver = PictureResource(kBitmapSelectOver);
  ASSERT_EQ(select.width, 91);
  ASSERT_NE(Differences(select, selectOver), 0);
  HWND button = Item(kSelectButton);
  const auto differences = [&](const Pixels& picture) { return Differences(Shown(button, 91, 31), picture); };

  // The pointer starts off the window: a case before may have left it where
  // SELECT now is, which would show the button hovered from the start.
  RECT window{};
  GetWindowRect(hwnd, &window);
  SetCursorPos(window.right + 10, window.bottom + 10);
  ASSERT_TRUE(PumpUntil([&] { return differences(select) == 0; }, 3000));
  Mouse(kSelectButton, WM_MOUSEMOVE, 40, 15);
  EXPECT_EQ(differences(selectOver), 0);
  Mouse(kSelectButton, WM_LBUTTONDOWN, 40, 15);
  EXPECT_EQ(differences(select), 0);
  EXPECT_EQ(GetFocus(), button);
  Mouse(kSelectButton, WM_LBUTTONUP, 40, 15);
  EXPECT_EQ(differences(select), 0);
  Mouse(kSelectButton, WM_MOUSEMOVE, 45, 15);
  EXPECT_EQ(differences(selectOver), 0);
  EXPECT_EQ(watch.clicks, std::vector<int>{kSelectButton});
  // The strip the picture leaves uncovered is black.
  const Pixels whole = Shown(button, 93, 33);
  EXPECT_EQ(whole.At(92, 32), RGB(0, 0, 0));
}

// Radios: a click checks the one clicked before the dialog hears of it; the
// other one changes only when the posted uncheck message arrives.
TEST_F(Win32Window, RadioPairChecksOneAtATime) {
  const Pixels esc = PictureResource(kBitmapRadioEsc);
  const Pixels escChecked = PictureResource(kBitmapRadioEscChecked);
  const Pixels box = PictureResource(kBitmapRadioBox);
  const Pixels boxChecked = PictureResource(kBitmapRadioBoxChecked);
  HWND escButton = Item(kEscRadio);
  HWND boxButton = Item(kBoxRadio);

  Mouse(kEscRadio, WM_LBUTTONDOWN, 20, 20);
  Mouse(kEscRadio, WM_LBUTTONUP, 20, 20);
  EXPECT_EQ(SendMessageW(escButton, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Differences(Shown(escButton, 155, 38), escChecked), 0);
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Connect to Program Box + ESC");
  EXPECT_GT(SendMessageW(Item(kModelCombo), CB_GETCOUNT, 0, 0), 0);  // the ESC models

  POINT screen{20, 20};
  ClientToScreen(boxButton, &screen);
  SetCursorPos(screen.x, screen.y);
  SendMessageW(boxButton, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  SendMessageW(boxButton, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(SendMessageW(boxButton, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(escButton, BM_GETCHECK, 0, 0), BST_CHECKED);  // not yet
  Pump();
  EXPECT_EQ(SendMessageW(escButton, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(Differences(Shown(escButton, 155, 38), esc), 0);
  EXPECT_EQ(Differences(Shown(boxButton, 155, 35), boxChecked), 0);
  EXPECT_NE(Differences(box, boxChecked), 0);
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Connect to Program Box");
  EXPECT_EQ(watch.clicks, (std::vector<int>{kEscRadio, kBoxRadio}));
}

// Pressed, moved off and released outside: the pushed look follows the
// pointer, nothing is checked and no click reaches the dialog. A push
// button never becomes checked.
TEST_F(Win32Window, PressMovedOffIsNoClick) {
  const Pixels esc = PictureResource(kBitmapRadioEsc);
  const Pixels escChecked = PictureResource(kBitmapRadioEscChecked);
  HWND escButton = Item(kEscRadio);
  Mouse(kEscRadio, WM_LBUTTONDOWN, 20, 20);
  EXPECT_EQ(Differences(Shown(escButton, 155, 38), escChecked), 0);  // pushed
  Mouse(kEscRadio, WM_MOUSEMOVE, 20, 300);  // over the dialog, below the radio
  EXPECT_EQ(Differences(Shown(escButton, 155, 38), esc), 0);
  Mouse(kEscRadio, WM_LBUTTONUP, 20, 300);
  EXPECT_EQ(SendMessageW(escButton, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(watch.clicks.empty());
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select a Device");

  SendMessageW(Item(kUpdateButton), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(Item(kUpdateButton), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// The space key checks a radio at key-down; the click follows at key-up.
TEST_F(Win32Window, SpaceKeyOnARadio) {
  HWND boxButton = Item(kBoxRadio);
  SetFocus(boxButton);
  SendMessageW(boxButton, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(SendMessageW(boxButton, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(watch.clicks.empty());
  SendMessageW(boxButton, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(watch.clicks, std::vector<int>{kBoxRadio});
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Connect to Program Box");
}

// ---- Timers, threads and boxes ------------------------------------------------------------------

// Poll timer 1 drives the presenter: ESC chosen, the sample ESC behind the
// adapter, and the ticks open the port and identify it.
TEST_F(Win32Window, TicksIdentifyTheSampleEsc) {
  IdentifySampleEsc();
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select ESC Firmware");
  EXPECT_EQ(Text(Item(kModelLabel)), L"Tempest 60A");
  EXPECT_EQ(Text(Item(kFirmwareLabel)), L"V1.0");
  EXPECT_TRUE(ShowsGreenLamp(Item(kAdapterLight)));
  EXPECT_TRUE(ShowsGreenLamp(Item(kDeviceLight)));
  const LRESULT model = SendMessageW(Item(kModelCombo), CB_GETCURSEL, 0, 0);
  ASSERT_NE(model, CB_ERR);
  EXPECT_EQ(SendMessageW(Item(kModelCombo), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(L"Tempest 60A")),
            model);
  EXPECT_GT(SendMessageW(Item(kFirmwareCombo), CB_GETCOUNT, 0, 0), 0);
}

// The tooltip the window made for its adapter lamp: a tooltip window it
// owns.
HWND LampTip(HWND dialog) {
  struct Search {
    HWND dialog;
    HWND tip = nullptr;
  } search{dialog};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        if (ClassOf(window) == TOOLTIPS_CLASSW && GetWindow(window, GW_OWNER) == s->dialog) {
          s->tip = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.tip;
}

// The lamp's tool in that tooltip: its text and rectangle.
struct LampTool {
  std::wstring text;
  RECT rect{};
};

LampTool ReadLampTool(HWND tip, HWND dialog) {
  wchar_t buffer[1024] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = dialog;
  tool.uId = kAdapterLight;
  tool.lpszText = buffer;
  SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
  LampTool read{L"", tool.rect};
  tool.lpszText = buffer;
  SendMessageW(tip, TTM_GETTEXTW, std::size(buffer), reinterpret_cast<LPARAM>(&tool));
  read.text = buffer;
  return read;
}

// Why the adapter cannot be used is the tooltip over the adapter lamp's
// rectangle while it is so; once the port opens the tooltip has no text.
TEST_F(Win32Window, AdapterLampTellsWhyTheAdapterCannotBeUsed) {
  HWND tip = LampTip(hwnd);
  ASSERT_NE(tip, nullptr) << "no tooltip for the adapter lamp";
  EXPECT_EQ(ReadLampTool(tip, hwnd).text, L"");
  const RECT lamp = ClientRectOf(Item(kAdapterLight));
  const RECT tool = ReadLampTool(tip, hwnd).rect;
  EXPECT_TRUE(EqualRect(&tool, &lamp));

  adapter->Attach(sim::MakeSampleEsc());
  ports->refuseOpen = ERROR_ACCESS_DENIED;  // another program holds the port
  Click(kEscRadio);
  StopTicks();
  Tick();
  const std::u16string& help = dialog->presenter().state().adapterHelp;
  EXPECT_NE(help.find(u"Another program holds the port"), std::u16string::npos);
  EXPECT_EQ(ReadLampTool(tip, hwnd).text, Wide(help.c_str()));
  EXPECT_FALSE(ShowsGreenLamp(Item(kAdapterLight)));
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Connect to Program Box + ESC");

  ports->refuseOpen = 0;
  Tick();
  EXPECT_TRUE(ShowsGreenLamp(Item(kAdapterLight)));
  EXPECT_EQ(ReadLampTool(tip, hwnd).text, L"");
}

// Calls from another thread run on the window's thread, when its queue is
// served; once the window has gone they are dropped, and released.
TEST_F(Win32Window, CallsFromAnotherThreadRunOnTheWindowsThread) {
  DWORD ranOn = 0;
  std::thread worker([&] { dialog->Post([&ranOn] { ranOn = GetCurrentThreadId(); }); });
  worker.join();
  EXPECT_EQ(ranOn, 0u);  // queued, not yet run
  Pump();
  EXPECT_EQ(ranOn, GetCurrentThreadId());

  // Posted and not run when the window goes, and posted after that.
  const auto held = std::make_shared<int>(0);
  std::thread before([&] { dialog->Post([held] { *held = 1; }); });
  before.join();
  DestroyWindow(hwnd);
  std::thread after([&] { dialog->Post([held] { *held = 2; }); });
  after.join();
  Pump();
  EXPECT_EQ(*held, 0);
  EXPECT_EQ(held.use_count(), 1);
}

// UPDATE stops poll timer 1 before the job touches the link; the job's
// progress and its end reach the status line through the window's thread;
// the pause timer's expiry starts polling again, and the next ticks
// identify the new firmware.
TEST_F(Win32Window, UploadReportsReachTheWindowFromTheJob) {
  IdentifySampleEsc();
  std::vector<std::wstring> statusTexts;
  SetWindowSubclass(
      Item(kStatusLine),
      [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR texts) {
        if (message == WM_SETTEXT) {
          reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(reinterpret_cast<const wchar_t*>(lParam));
        }
        return DefSubclassProc(window, message, wParam, lParam);
      },
      1, reinterpret_cast<DWORD_PTR>(&statusTexts));
  MessageBoxes boxes(hwnd, 0);

  PickEntry(hwnd, kFirmwareCombo, L"Tempest60A_V1_2");
  SetTimer(hwnd, kPollTimer, kPollPeriodMs, nullptr);  // polling as it runs
  ClickCommand(hwnd, kUpdateButton);
  EXPECT_FALSE(StopTicks()) << "poll timer 1 still ran during the upload";
  ASSERT_TRUE(PumpUntil([&] { return Text(Item(kStatusLine)) == L"ESC Firmware Save complete"; }));
  EXPECT_FALSE(StopTicks()) << "poll timer 1 ran during the pause";
  ASSERT_GE(statusTexts.size(), 2u);
  EXPECT_EQ(statusTexts.back(), L"ESC Firmware Save complete");
  EXPECT_EQ(statusTexts[statusTexts.size() - 2], L"ESC Firmware Save \u2026. 100%");
  EXPECT_TRUE(boxes.seen().empty());

  SendMessageW(hwnd, WM_TIMER, kPauseTimer, 0);  // the pause is over
  EXPECT_TRUE(StopTicks()) << "polling did not resume";
  for (int tick = 0; tick < 3 && Text(Item(kFirmwareLabel)) != L"V1.2"; ++tick) Tick();
  EXPECT_EQ(Text(Item(kFirmwareLabel)), L"V1.2");
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select ESC Firmware");
}

// Closing while an upload runs: the window stays while the job runs and
// goes once the upload has ended.
TEST_F(Win32Window, CloseDuringAnUploadWaitsForTheJob) {
  IdentifySampleEsc();
  PickEntry(hwnd, kFirmwareCombo, L"Tempest60A_V1_2");
  ClickCommand(hwnd, kUpdateButton);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, 20000));
  EXPECT_FALSE(dialog->presenter().uploadRunning());
  // The upload ran to its end: the device took the whole image.
  ASSERT_NE(adapter->deviceAs<sim::EscModel>(), nullptr);
  EXPECT_FALSE(adapter->deviceAs<sim::EscModel>()->receiving());
  EXPECT_NE(adapter->deviceAs<sim::EscModel>()->software(), sim::kSampleEscSoftware);
}

// The same while an upload's refusal box is up: the window stays until the
// operator has closed the box.
TEST_F(Win32Window, CloseDuringARefusalBoxWaitsForTheBox) {
  MessageBoxes boxes(hwnd, 0);
  bool stayedOpen = false;
  boxes.beforeClose = [&](const MessageBoxes::Box&) {
    SendMessageW(hwnd, WM_CLOSE, 0, 0);  // the window is disabled, so only a program can
    stayedOpen = IsWindow(hwnd) != FALSE;
  };
  Click(kEscRadio);
  StopTicks();
  // UPDATE without an identified device: refused with a box.
  ClickCommand(hwnd, kUpdateButton);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"ESC Connection Error!"});
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].caption, L"Veltaro Racing PC Link");
  EXPECT_FALSE(dialog->presenter().uploadRunning());
}

// Windows keeps delivering WM_TIMER while a message box runs its modal
// loop. Over a catalogue whose lookups fail, identifying the device meets
// the failure; its box (the real MessageBoxW) stays up for a second while
// poll timer 1 keeps expiring. Exactly one box comes, no tick touches the
// link meanwhile, the device lamp stays red while it is up, and green shows
// only while the session holds the device identified; the device is asked
// for its versions once.
// Without a catalogue the window shows its box while it is not yet visible
// and ends when the box is closed, never having shown.
TEST(Win32WindowWithoutCatalogue, ShowsItsBoxAndEnds) {
  testing::ScratchDir scratch;  // no ProductData.db
  sim::SimulatedAdapter adapter;
  sim::SimulatedPortBackend ports(adapter);
  CVeltaroPCLinkDlg dialog(ports, scratch.ExeDir());
  MessageBoxes boxes(nullptr, 0);
  bool windowVisible = true;
  boxes.beforeClose = [&](const MessageBoxes::Box& box) {
    HWND owner = GetWindow(box.hwnd, GW_OWNER);
    windowVisible = owner == nullptr || IsWindowVisible(owner);
  };
  EXPECT_EQ(dialog.Create(), nullptr);
  EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"The database is lost, please reinstall the program!"});
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].caption, L"Error");
  EXPECT_FALSE(windowVisible);
  EXPECT_TRUE(dialog.presenter().state().ended);
}

TEST(Win32WindowOverAFailingCatalogue, OneBoxWhileTicksKeepComing) {
  testing::ScratchDir scratch;
  constexpr char kKey[] = "failing-key";
  const testing::EnvGuard key(kCatalogKeyVariable, kKey);
  // The model list reads names only and works; every lookup by version
  // bytes meets the 'Broken' row, whose bytes cannot be computed.
  constexpr char kFails[] = "abs(-9223372036854775808)";  // integer overflow when stepped
  std::string sql =
      "CREATE TABLE Devices(Name TEXT, Type INTEGER, B0 INTEGER, B1 INTEGER, B2 INTEGER, B3 INTEGER, En INTEGER);\n"
      "CREATE VIEW DeviceList AS SELECT Name AS DeviceModel, Type AS DeviceType";
  for (int byte = 0; byte < 4; ++byte) {
    const std::string b = std::to_string(byte);
    sql += ", CASE WHEN Name='Broken' THEN " + std::string(kFails) + " ELSE B" + b + " END AS HWVER_BYTE" + b;
  }
  sql += ", En AS EnableFlag FROM Devices;\n"
         "CREATE TABLE FirmwareList(FirmwareName TEXT, FileName TEXT, DeviceModel TEXT, SWVER_BYTE0 INTEGER,"
         " SWVER_BYTE1 INTEGER, SWVER_BYTE2 INTEGER, SWVER_BYTE3 INTEGER, EnableFlag INTEGER);\n"
         "INSERT INTO Devices VALUES('Tempest 60A',1,86,69,1,60,1),('Broken',1,1,2,3,4,1);\n";
  ASSERT_TRUE(testing::WriteWithShell(scratch.DatabasePath(), kKey, sql));

  sim::SimulatedAdapter adapter;
  adapter.Attach(sim::MakeSampleEsc());
  sim::SimulatedPortBackend ports(adapter);
  CVeltaroPCLinkDlg dialog(ports, scratch.ExeDir());
  const HWND hwnd = dialog.Create();
  ASSERT_NE(hwnd, nullptr);
  HWND deviceLamp = GetDlgItem(hwnd, kDeviceLight);
  const auto stage = [&dialog] { return dialog.presenter().session().linkStage(); };

  MessageBoxes boxes(hwnd, 1000);
  WindowWatch watch;
  int ticksWhileUp = 0;
  bool greenOverAnUnidentifiedDevice = false;
  watch.afterTimer = [&](WPARAM timer) {
    if (timer != kPollTimer) return;
    if (boxes.anyOpen()) ++ticksWhileUp;
    if (ShowsGreenLamp(deviceLamp) && stage() != LinkStage::kIdentified) greenOverAnUnidentifiedDevice = true;
  };
  SetWindowSubclass(hwnd, Watch, 1, reinterpret_cast<DWORD_PTR>(&watch));
  bool greenWhileUp = true;
  std::size_t writesWhenUp = 0, writesWhenClosed = 0;
  boxes.onCreate = [&] { writesWhenUp = adapter.writes().size(); };
  boxes.beforeClose = [&](const MessageBoxes::Box&) {
    greenWhileUp = ShowsGreenLamp(deviceLamp);
    writesWhenClosed = adapter.writes().size();
  };

  ClickCommand(hwnd, kEscRadio);  // poll timer 1 runs at 300 ms from here on
  ASSERT_TRUE(PumpUntil([&] {
    return !boxes.seen().empty() && !boxes.anyOpen() &&
           Text(GetDlgItem(hwnd, kStatusLine)) == L"Please Select ESC Firmware";
  }));
  // More ticks after the box: identified, nothing more to look up.
  const int ticksBefore = ticksWhileUp;
  int ticksAfter = 0;
  watch.afterTimer = [&, inner = watch.afterTimer](WPARAM timer) {
    inner(timer);
    if (timer == kPollTimer) ++ticksAfter;
  };
  ASSERT_TRUE(PumpUntil([&] { return ticksAfter >= 3; }));
  EXPECT_EQ(ticksWhileUp, ticksBefore);

  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].text, L"Failed to open the database!");
  EXPECT_EQ(boxes.seen()[0].caption, L"Error");
  EXPECT_GE(ticksWhileUp, 2) << "the box's loop delivered too few ticks to show anything";
  EXPECT_FALSE(greenWhileUp);
  EXPECT_EQ(writesWhenClosed, writesWhenUp) << "a tick used the link while the box was up";
  EXPECT_FALSE(greenOverAnUnidentifiedDevice);
  const std::vector<sim::Bytes> writes = adapter.writes();
  EXPECT_EQ(std::count(writes.begin(), writes.end(), sim::Bytes{cmd::kIdentify}), 1);
  // The device shows as unknown.
  EXPECT_EQ(stage(), LinkStage::kIdentified);
  EXPECT_EQ(Text(GetDlgItem(hwnd, kFirmwareLabel)), L"Unknown Version");
  EXPECT_EQ(Text(GetDlgItem(hwnd, kModelLabel)), L"None Selected");
  EXPECT_TRUE(ShowsGreenLamp(deviceLamp));
  RemoveWindowSubclass(hwnd, Watch, 1);
  DestroyWindow(hwnd);
}

// The operator's road through the real window and the real Win32 port code:
// a simulated ESC on a pseudo-terminal behind a Wine-mapped COM port, which
// the prefix's registry lists as a CP210x (tests/link/win32_serial_test.sh
// sets this up and names the port). Choosing ESC finds the adapter through
// the setup services and identifies the device; UPDATE writes another image
// and the next ticks identify the new firmware.
TEST(Win32WindowOverComPort, IdentifiesAndUpdatesTheSimulatedEsc) {
  const char* port = std::getenv("VELTARO_TEST_COM_PORT");
  if (port == nullptr || *port == '\0') GTEST_SKIP() << "no COM port named in VELTARO_TEST_COM_PORT";

  const std::unique_ptr<PortBackend> ports = MakeSystemPortBackend();
  CVeltaroPCLinkDlg dialog(*ports, test::BinDir());
  const HWND hwnd = dialog.Create();
  ASSERT_NE(hwnd, nullptr);
  MessageBoxes boxes(hwnd, 0);
  KillTimer(hwnd, kPollTimer);  // ticks come from the test
  const auto item = [hwnd](int id) { return GetDlgItem(hwnd, id); };
  const auto click = [&](int id) {
    ClickCommand(hwnd, id);
    Pump();
    KillTimer(hwnd, kPollTimer);
  };
  const auto tickUntil = [&](const wchar_t* firmware) {
    for (int tick = 0; tick < 10 && Text(item(kFirmwareLabel)) != firmware; ++tick) {
      SendMessageW(hwnd, WM_TIMER, kPollTimer, 0);
    }
    return Text(item(kFirmwareLabel));
  };

  click(kEscRadio);
  EXPECT_EQ(tickUntil(L"V1.0"), L"V1.0");
  EXPECT_EQ(Text(item(kModelLabel)), L"Tempest 60A");
  EXPECT_EQ(Text(item(kStatusLine)), L"Please Select ESC Firmware");

  PickEntry(hwnd, kFirmwareCombo, L"Tempest60A_V1_2");
  click(kUpdateButton);
  ASSERT_TRUE(PumpUntil([&] { return Text(item(kStatusLine)) == L"ESC Firmware Save complete"; }, 60000));
  SendMessageW(hwnd, WM_TIMER, kPauseTimer, 0);  // the pause is over
  KillTimer(hwnd, kPollTimer);                   // polling resumed: ticks from the test again
  EXPECT_EQ(tickUntil(L"V1.2"), L"V1.2");
  EXPECT_TRUE(boxes.seen().empty());
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace veltaro
