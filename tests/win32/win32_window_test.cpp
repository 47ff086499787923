// The Win32 main window, created for real (under Wine in CI) over the
// shipped catalogue and a simulated adapter: its size and controls after the
// layout, the system-menu item and the about box, the pictures its skinned
// buttons show for scripted input (read back from the screen), and the
// services that other threads use.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "link/system_ports.h"
#include "sim/sample_devices.h"
#include "sim/sim_adapter.h"
#include "tests/support/bin_dir.h"
#include "ui/control_layout.h"
#include "ui/resource_ids.h"
#include "veltaro_version.h"
#include "win32/main_dialog.h"
#include "win32/resource.h"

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

// Pumps messages until `event` is signalled.
void PumpUntil(HANDLE event) {
  while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) Pump();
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

// What the button shows now, read back from its device context.
Pixels Shown(HWND button, int width, int height) {
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC dc = GetDC(button);
  Pixels out = ReadDc(dc, 0, 0, width, height);
  ReleaseDC(button, dc);
  return out;
}

// How many pixels of the picture the button shows differently.
int Differences(const Pixels& shown, const Pixels& picture) {
  int differ = 0;
  for (int y = 0; y < std::min(shown.height, picture.height); ++y) {
    for (int x = 0; x < std::min(shown.width, picture.width); ++x) {
      if (shown.At(x, y) != picture.At(x, y)) ++differ;
    }
  }
  return differ;
}

// The dialog over a simulated adapter, with the commands it receives counted
// and message boxes recorded instead of shown.
class Win32Window : public testing::Test {
 protected:
  void SetUp() override {
    adapter = std::make_unique<sim::SimulatedAdapter>();
    ports = std::make_unique<sim::SimulatedPortBackend>(*adapter);
    dialog = std::make_unique<CVeltaroPCLinkDlg>(*ports);
    dialog->SetExecutableDirectory(test::BinDir());
    dialog->SetMessagePresenter([this](HWND, const std::u16string& text, const std::u16string&,
                                       MessageIcon) {
      messages.push_back(text);
      presenterThread = GetCurrentThreadId();
    });
    hwnd = dialog->Create();
    ASSERT_NE(hwnd, nullptr) << "the window did not come up";
    SetWindowSubclass(hwnd, Watch, 1, reinterpret_cast<DWORD_PTR>(this));
    // Ticks come only from the test.
    KillTimer(hwnd, 1);
    Pump();
  }
  void TearDown() override {
    if (hwnd != nullptr && IsWindow(hwnd)) RemoveWindowSubclass(hwnd, Watch, 1);
    dialog.reset();
    Pump();
  }

  static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR self) {
    auto* test = reinterpret_cast<Win32Window*>(self);
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) test->clicks.push_back(LOWORD(wParam));
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && test->onModalIdle) {
      test->onModalIdle(reinterpret_cast<HWND>(lParam));
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  HWND Item(int id) const { return GetDlgItem(hwnd, id); }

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

  std::unique_ptr<sim::SimulatedAdapter> adapter;
  std::unique_ptr<sim::SimulatedPortBackend> ports;
  std::unique_ptr<CVeltaroPCLinkDlg> dialog;
  HWND hwnd = nullptr;
  std::vector<int> clicks;
  std::vector<std::u16string> messages;
  DWORD presenterThread = 0;
  std::function<void(HWND)> onModalIdle;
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
}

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
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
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
  onModalIdle = [&](HWND about) {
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

// SELECT: over picture while hovered, its down picture (the normal one) while
// pressed and after the release, until the pointer moves again.
TEST_F(Win32Window, SelectButtonPicturesFollowThePointer) {
  const Pixels select = PictureResource(kBitmapSelect);
  const Pixels selectOver = PictureResource(kBitmapSelectOver);
  ASSERT_EQ(select.width, 91);
  ASSERT_NE(Differences(select, selectOver), 0);
  HWND button = Item(kSelectButton);
  const auto differences = [&](const Pixels& picture) { return Differences(Shown(button, 91, 31), picture); };

  EXPECT_EQ(differences(select), 0);
  Mouse(kSelectButton, WM_MOUSEMOVE, 40, 15);
  EXPECT_EQ(differences(selectOver), 0);
  Mouse(kSelectButton, WM_LBUTTONDOWN, 40, 15);
  EXPECT_EQ(differences(select), 0);
  EXPECT_EQ(GetFocus(), button);
  Mouse(kSelectButton, WM_LBUTTONUP, 40, 15);
  EXPECT_EQ(differences(select), 0);
  Mouse(kSelectButton, WM_MOUSEMOVE, 45, 15);
  EXPECT_EQ(differences(selectOver), 0);
  EXPECT_EQ(clicks, std::vector<int>{kSelectButton});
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
  EXPECT_EQ(clicks, (std::vector<int>{kEscRadio, kBoxRadio}));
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
  EXPECT_TRUE(clicks.empty());

  SendMessageW(Item(kUpdateButton), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(Item(kUpdateButton), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// The space key checks a radio at key-down; the click follows at key-up.
TEST_F(Win32Window, SpaceKeyOnARadio) {
  HWND boxButton = Item(kBoxRadio);
  SetFocus(boxButton);
  SendMessageW(boxButton, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(SendMessageW(boxButton, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(clicks.empty());
  SendMessageW(boxButton, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, std::vector<int>{kBoxRadio});
}

// From another thread, the status text is carried out on the window's
// thread; a message box blocks the caller until the window's thread has
// shown it.
TEST_F(Win32Window, OtherThreadsReachTheWindowThroughItsThread) {
  std::thread worker([this] { dialog->SetStatusText(u"Written by the worker"); });
  worker.join();
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select a Device");  // queued, not yet run
  Pump();
  EXPECT_EQ(Text(Item(kStatusLine)), L"Written by the worker");

  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> returned{false};
  std::thread boxes([&] {
    dialog->ShowMessage(u"Shown for the worker", u"Veltaro Racing PC Link", MessageIcon::kNone);
    returned = true;
    SetEvent(done);
  });
  PumpUntil(done);
  boxes.join();
  CloseHandle(done);
  EXPECT_TRUE(returned);
  EXPECT_EQ(messages, std::vector<std::u16string>{u"Shown for the worker"});
  EXPECT_EQ(presenterThread, GetCurrentThreadId());
}

// The poll timer drives the controller: ESC chosen, the sample ESC behind
// the adapter, and the ticks open the port and identify it.
TEST_F(Win32Window, TicksIdentifyTheSampleEsc) {
  adapter->Attach(sim::MakeSampleEsc());
  Click(kEscRadio);
  KillTimer(hwnd, 1);  // the switch started it again
  for (int tick = 0; tick < 3 && dialog->controller().linkStage.load() != 2; ++tick) {
    SendMessageW(hwnd, WM_TIMER, 1, 0);
  }
  EXPECT_EQ(Text(Item(kStatusLine)), L"Please Select ESC Firmware");
  EXPECT_EQ(Text(Item(kModelLabel)), L"Tempest 60A");
  EXPECT_EQ(Text(Item(kFirmwareLabel)), L"V1.0");
  const Pixels green = PictureResource(kBitmapLampGreen);
  HDC dc = GetDC(Item(kDeviceLight));
  RedrawWindow(Item(kDeviceLight), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const Pixels lamp = ReadDc(dc, 0, 0, 32, 33);
  ReleaseDC(Item(kDeviceLight), dc);
  EXPECT_EQ(Differences(lamp, green), 0);
}

// Closing while an upload runs waits for the worker: its message box is
// shown, the window stays while it runs, and goes once the worker has ended.
TEST_F(Win32Window, CloseDuringAnUploadWaitsForTheWorker) {
  bool stayedOpen = false;
  dialog->SetMessagePresenter([&](HWND owner, const std::u16string& text, const std::u16string&,
                                  MessageIcon) {
    messages.push_back(text);
    SendMessageW(owner, WM_CLOSE, 0, 0);  // the operator closes the window meanwhile
    stayedOpen = IsWindow(owner) && dialog->controller().uploadRunning();
  });
  Click(kEscRadio);
  KillTimer(hwnd, 1);
  // UPDATE without an identified device: the worker refuses with a box.
  Click(kUpdateButton);
  while (IsWindow(hwnd)) {
    WaitMessage();
    Pump();
  }
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(messages, std::vector<std::u16string>{u"ESC Connection Error!"});
  EXPECT_FALSE(dialog->controller().uploadRunning());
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
  CVeltaroPCLinkDlg dialog(*ports);
  dialog.SetExecutableDirectory(test::BinDir());
  std::vector<std::u16string> boxes;
  dialog.SetMessagePresenter(
      [&](HWND, const std::u16string& text, const std::u16string&, MessageIcon) { boxes.push_back(text); });
  const HWND hwnd = dialog.Create();
  ASSERT_NE(hwnd, nullptr);
  KillTimer(hwnd, 1);  // ticks come from the test
  const auto item = [hwnd](int id) { return GetDlgItem(hwnd, id); };
  const auto click = [&](int id) {
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item(id)));
    Pump();
    KillTimer(hwnd, 1);
  };
  const auto tickUntil = [&](const wchar_t* firmware) {
    for (int tick = 0; tick < 10 && Text(item(kFirmwareLabel)) != firmware; ++tick) {
      SendMessageW(hwnd, WM_TIMER, 1, 0);
    }
    return Text(item(kFirmwareLabel));
  };

  click(kEscRadio);
  EXPECT_EQ(tickUntil(L"V1.0"), L"V1.0");
  EXPECT_EQ(Text(item(kModelLabel)), L"Tempest 60A");
  EXPECT_EQ(Text(item(kStatusLine)), L"Please Select ESC Firmware");

  const LRESULT entry = SendMessageW(item(kFirmwareCombo), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(L"Tempest60A_V1_2"));
  ASSERT_NE(entry, CB_ERR);
  SendMessageW(item(kFirmwareCombo), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  click(kUpdateButton);
  while (dialog.controller().uploadRunning()) {
    WaitMessage();
    Pump();
  }
  Pump();
  EXPECT_EQ(Text(item(kStatusLine)), L"ESC Firmware Save complete");
  KillTimer(hwnd, 1);  // the upload started it again
  EXPECT_EQ(tickUntil(L"V1.2"), L"V1.2");
  EXPECT_TRUE(boxes.empty());
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace veltaro
