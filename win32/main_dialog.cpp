#include "win32/main_dialog.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "base/executable_dir.h"
#include "ui/control_layout.h"
#include "ui/resource_ids.h"
#include "win32/about_dialog.h"

namespace veltaro {
namespace {

// A call from the upload job, run on the window's thread. lParam: the call,
// owned by the message.
const UINT kWindowCallMessage = RegisterWindowMessageW(L"VeltaroPCLink.WindowCall");
// Show the state's box. wParam: its serial.
constexpr UINT kShowBoxMessage = WM_APP + 0x10;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Arial at a cell height in pixels: a positive height asks for the cell
// (ascent plus descent), not the character height.
HFONT ArialWithCellHeight(int cellHeight, int weight) {
  return CreateFontW(cellHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     FF_SWISS | DEFAULT_PITCH, L"Arial");
}

HBITMAP LoadPicture(int id) {
  return static_cast<HBITMAP>(
      LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

SIZE PictureSize(HBITMAP picture) {
  BITMAP info{};
  GetObjectW(picture, sizeof(info), &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

}  // namespace

CVeltaroPCLinkDlg::CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& exeDir)
    : CVeltaroPCLinkDlg(ports, exeDir, nullptr) {}

CVeltaroPCLinkDlg::CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& dataFolder,
                                     std::shared_ptr<FeedClient> feed)
    : appIcon(static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kIconApp), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), 0))),
      session_(ports, dataFolder),
      presenter_(session_, *this, ExecutableName(), std::move(feed)) {}

CVeltaroPCLinkDlg::~CVeltaroPCLinkDlg() {
  worker_.Wait();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  for (auto& [id, picture] : pictures_) DeleteObject(picture);
  if (labelFont != nullptr) DeleteObject(labelFont);
  if (comboFont != nullptr) DeleteObject(comboFont);
  if (appIcon != nullptr) DestroyIcon(appIcon);
}

// ---- Start and end ---------------------------------------------------------------

INT_PTR CVeltaroPCLinkDlg::DoModal() {
  modal_ = true;
  return DialogBoxParamW(Instance(), MAKEINTRESOURCEW(kDialogMain), nullptr, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

HWND CVeltaroPCLinkDlg::Create(HWND parent) {
  modal_ = false;
  HWND hwnd = CreateDialogParamW(Instance(), MAKEINTRESOURCEW(kDialogMain), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
  if (hwnd != nullptr && presenter_.state().ended) {  // the start sequence ended it
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

// The dialog's controls become objects: the four buttons paint themselves
// from here on.
void CVeltaroPCLinkDlg::DoDataExchange() {
  selectButton.SubclassDlgItem(kSelectButton, hwnd_);
  updateButton.SubclassDlgItem(kUpdateButton, hwnd_);
  escRadio.SubclassDlgItem(kEscRadio, hwnd_);
  boxRadio.SubclassDlgItem(kBoxRadio, hwnd_);
}

BOOL CVeltaroPCLinkDlg::OnInitDialog() {
  DoDataExchange();

  // The about item at the end of the system menu, after the feed item
  // when a feed address is configured.
  wchar_t aboutText[128] = {};
  wchar_t feedText[128] = {};
  HMENU systemMenu = GetSystemMenu(hwnd_, FALSE);
  if (LoadStringW(Instance(), kStringAboutItem, aboutText, 128) > 0 && systemMenu != nullptr) {
    AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    if (presenter_.state().feedItemShown &&
        LoadStringW(Instance(), kStringFeedItem, feedText, 128) > 0) {
      AppendMenuW(systemMenu, MF_STRING, IDM_FEEDCHECK, feedText);
      RenderFeedItem(presenter_.state().feedItemEnabled);
    }
    AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
  }
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));

  // The catalogue, the layout, the start display and poll timer 1. Without
  // a catalogue: its box, shown here while the window is not yet visible,
  // and then the end (Create destroys a window that was not run modally).
  initialising_ = true;
  const bool started = presenter_.Start();
  if (!started && presenter_.state().box) ShowBox(presenter_.state().box->serial);
  initialising_ = false;
  return started;
}

void CVeltaroPCLinkDlg::EndWindow() {
  KillTimer(hwnd_, kPollTimer);
  KillTimer(hwnd_, kPauseTimer);
  if (modal_) {
    EndDialog(hwnd_, IDCANCEL);
  } else if (!initialising_) {
    DestroyWindow(hwnd_);
  }
}

void CVeltaroPCLinkDlg::ApplyLayout() {
  labelFont = ArialWithCellHeight(kLabelFontCellHeight, kLabelFontWeight);
  comboFont = ArialWithCellHeight(kComboFontCellHeight, kComboFontWeight);

  // The client area becomes exactly the background picture; the position
  // stays.
  background = Picture(kBitmapBackground);
  const SIZE picture = PictureSize(background);
  RECT outer, client;
  GetWindowRect(hwnd_, &outer);
  GetClientRect(hwnd_, &client);
  SetWindowPos(hwnd_, nullptr, 0, 0, (outer.right - outer.left) - client.right + picture.cx,
               (outer.bottom - outer.top) - client.bottom + picture.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd_, nullptr, TRUE);

  const auto images = [this](int id) {
    for (const ButtonImageSet& set : kButtonImages) {
      if (set.id == id) SkinButton(id)->SetImages(set.normal, set.down, set.over, set.disabled, set.focus);
    }
  };
  images(kEscRadio);
  images(kBoxRadio);

  // Every move repaints; a font is set, with redraw, just before its
  // control moves.
  for (const ControlRect& place : kControlLayout) {
    if (place.kind == ControlKind::kPushButton) continue;  // after the window texts
    HWND control = Item(place.id);
    if (place.font != ControlFont::kNone) {
      HFONT font = place.font == ControlFont::kLabel ? labelFont : comboFont;
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    MoveWindow(control, place.x, place.y, place.width, place.height, TRUE);
  }

  SetWindowTextW(Item(kModelCombo), reinterpret_cast<const wchar_t*>(kModelComboLayoutText));
  SetWindowTextW(Item(kFirmwareCombo), reinterpret_cast<const wchar_t*>(kFirmwareComboLayoutText));
  for (int id : {kSelectButton, kUpdateButton}) {
    images(id);
    const ControlRect place = LayoutOf(id);
    MoveWindow(Item(id), place.x, place.y, place.width, place.height, TRUE);
  }
  CreateLampTip();
}

// The lamp is a static control, which lets the pointer through to the
// window: the tool is the lamp's rectangle on the window, whose mouse
// messages the tooltip watches (TTF_SUBCLASS).
void CVeltaroPCLinkDlg::CreateLampTip() {
  lampTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, Instance(), nullptr);
  if (lampTip_ == nullptr) return;
  const ControlRect place = LayoutOf(kAdapterLight);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = kAdapterLight;
  tool.rect = RECT{place.x, place.y, place.x + place.width, place.y + place.height};
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(lampTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Advice runs to a few sentences: wrapped, and shown long enough to read.
  SendMessageW(lampTip_, TTM_SETMAXTIPWIDTH, 0, 360);
  SendMessageW(lampTip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(30000, 0));
}

// ---- Drawing the state ---------------------------------------------------------------

void CVeltaroPCLinkDlg::StateChanged() { Render(presenter_.state()); }

void CVeltaroPCLinkDlg::Render(const WindowState& state) {
  if (hwnd_ == nullptr) return;
  if (state.started && !drawn_.started) ApplyLayout();
  RenderLamp(kAdapterLight, state.adapterLamp, drawn_.adapterLamp);
  RenderLamp(kDeviceLight, state.deviceLamp, drawn_.deviceLamp);
  RenderLabel(kModelLabel, state.modelLabel, drawn_.modelLabel);
  RenderCombo(kModelCombo, state.modelCombo, drawn_.modelCombo);
  RenderLabel(kFirmwareLabel, state.firmwareLabel, drawn_.firmwareLabel);
  RenderCombo(kFirmwareCombo, state.firmwareCombo, drawn_.firmwareCombo);
  RenderLabel(kStatusLine, state.statusLine, drawn_.statusLine);
  RenderRadio(state.checkedRadio, drawn_.checkedRadio);
  RenderTimer(kPollTimer, state.pollTimer, drawn_.pollTimer);
  RenderTimer(kPauseTimer, state.pauseTimer, drawn_.pauseTimer);
  if (state.feedItemEnabled != drawn_.feedItemEnabled) RenderFeedItem(state.feedItemEnabled);
  if (state.adapterHelp != drawn_.adapterHelp) RenderAdapterHelp(state.adapterHelp);
  // The box waits until the intent that raised it has returned.
  if (state.box && state.box->serial != boxPosted_) {
    boxPosted_ = state.box->serial;
    PostMessageW(hwnd_, kShowBoxMessage, state.box->serial, 0);
  }
  const bool ending = state.ended && !drawn_.ended;
  drawn_ = state;
  if (ending) EndWindow();
}

// The lamps' pictures stay loaded for the window's life, so a lamp never
// shows a released picture.
void CVeltaroPCLinkDlg::RenderLamp(int controlId, int bitmapId, int drawnBitmapId) {
  if (bitmapId == drawnBitmapId) return;
  SendMessageW(Item(controlId), STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(Picture(bitmapId)));
}

// Every write shows as hide, set, show, also when the text stays the same.
void CVeltaroPCLinkDlg::RenderLabel(int controlId, const ShownText& text, const ShownText& drawn) {
  if (text.writes == drawn.writes && text.text == drawn.text) return;
  HWND label = Item(controlId);
  ShowWindow(label, SW_HIDE);
  SetWindowTextW(label, Wide(text.text));
  ShowWindow(label, SW_SHOW);
}

void CVeltaroPCLinkDlg::RenderCombo(int controlId, const ComboState& combo, const ComboState& drawn) {
  HWND control = Item(controlId);
  const bool refilled = combo.entries != drawn.entries;
  if (refilled) {
    SendMessageW(control, CB_RESETCONTENT, 0, 0);
    for (const std::u16string& entry : combo.entries) {
      SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry)));
    }
  }
  if (refilled || combo.selected != drawn.selected) {
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(combo.selected), 0);
  }
  if (combo.windowText != drawn.windowText) SetWindowTextW(control, Wide(combo.windowText));
}

// A click checks its radio before the presenter hears of it; checking it
// again unchecks the other one through the group, as the click did.
void CVeltaroPCLinkDlg::RenderRadio(DeviceKind checked, DeviceKind drawn) {
  if (checked == drawn || checked == DeviceKind::kNone) return;
  HWND radio = Item(checked == DeviceKind::kEsc ? kEscRadio : kBoxRadio);
  if (SendMessageW(radio, BM_GETCHECK, 0, 0) != BST_CHECKED) {
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
  }
}

// SetTimer with the id of a running timer starts its period again.
void CVeltaroPCLinkDlg::RenderTimer(UINT_PTR timerId, const TimerState& timer, const TimerState& drawn) {
  if (timer.running && (!drawn.running || timer.starts != drawn.starts || timer.periodMs != drawn.periodMs)) {
    SetTimer(hwnd_, timerId, static_cast<UINT>(timer.periodMs), nullptr);
  } else if (!timer.running && drawn.running) {
    KillTimer(hwnd_, timerId);
  }
}

// Greyed while an upload or a check of the feed runs (the presenter
// ignores the command then as well).
void CVeltaroPCLinkDlg::RenderFeedItem(bool enabled) {
  HMENU systemMenu = GetSystemMenu(hwnd_, FALSE);
  if (systemMenu == nullptr) return;
  EnableMenuItem(systemMenu, IDM_FEEDCHECK, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// An empty text shows no tip.
void CVeltaroPCLinkDlg::RenderAdapterHelp(const std::u16string& text) {
  if (lampTip_ == nullptr) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = kAdapterLight;
  tool.lpszText = const_cast<wchar_t*>(Wide(text));
  SendMessageW(lampTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// MessageBoxW runs a modal loop of its own, which keeps dispatching this
// window's messages: the timers' expiries reach the presenter meanwhile and
// it skips them until BoxClosed.
void CVeltaroPCLinkDlg::ShowBox(unsigned serial) {
  const std::optional<MessageBoxState>& box = presenter_.state().box;
  // Once per box: the start failure's box is shown before its posted
  // message arrives, and that arrives inside the box's own loop.
  if (!box || box->serial != serial || serial == boxShown_) return;
  boxShown_ = serial;
  const MessageBoxState shown = *box;
  if (shown.question) {
    const bool yes = MessageBoxW(hwnd_, Wide(shown.text), Wide(shown.caption),
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    const std::optional<MessageBoxState>& now = presenter_.state().box;
    if (now && now->serial == serial) presenter_.BoxClosed(yes);
    return;
  }
  const UINT icon = shown.icon == MessageIcon::kError         ? MB_ICONERROR
                    : shown.icon == MessageIcon::kInformation ? MB_ICONINFORMATION
                                                              : 0;
  MessageBoxW(hwnd_, Wide(shown.text), Wide(shown.caption), MB_OK | icon);
  const std::optional<MessageBoxState>& now = presenter_.state().box;
  if (now && now->serial == serial) presenter_.BoxClosed();
}

// ---- Threads ---------------------------------------------------------------------------

void CVeltaroPCLinkDlg::Post(std::function<void()> call) {
  auto* posted = new std::function<void()>(std::move(call));
  const std::lock_guard<std::mutex> lock(postLock_);
  if (postTarget_ == nullptr ||
      !PostMessageW(postTarget_, kWindowCallMessage, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
}

void CVeltaroPCLinkDlg::RunJob(std::function<void()> job) { worker_.Run(std::move(job)); }

// ---- Window messages ---------------------------------------------------------------

INT_PTR CALLBACK CVeltaroPCLinkDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CVeltaroPCLinkDlg*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->hwnd_ = hwnd;
    {
      const std::lock_guard<std::mutex> lock(self->postLock_);
      self->postTarget_ = hwnd;
    }
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CVeltaroPCLinkDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (self == nullptr) return FALSE;
  return self->HandleMessage(message, wParam, lParam);
}

INT_PTR CVeltaroPCLinkDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWindowCallMessage) {
    auto* call = reinterpret_cast<std::function<void()>*>(lParam);
    (*call)();
    delete call;
    return TRUE;
  }
  switch (message) {
    case kShowBoxMessage:
      ShowBox(static_cast<unsigned>(wParam));
      return TRUE;
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_CLOSE:
      presenter_.Close();  // with an upload running, the window goes when it has ended
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != IDM_ABOUTBOX && (wParam & 0xFFF0) != IDM_FEEDCHECK) {
        return FALSE;  // the default processing
      }
      OnSysCommand(static_cast<UINT>(wParam));
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(hwnd_)) return FALSE;  // the dialog paints its background
      OnPaint();
      return TRUE;
    case WM_ERASEBKGND:
      if (!OnEraseBackground(reinterpret_cast<HDC>(wParam))) return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(OnCtlColor(reinterpret_cast<HDC>(wParam)));
    case WM_DRAWITEM:
      if (CxSkinButton* button = SkinButton(static_cast<int>(wParam))) {
        button->DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      return FALSE;
    case WM_NCDESTROY:
      OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

void CVeltaroPCLinkDlg::OnTimer(UINT_PTR timerId) {
  if (timerId == kPollTimer) {
    presenter_.Tick();
  } else if (timerId == kPauseTimer) {
    KillTimer(hwnd_, kPauseTimer);  // one expiry only
    presenter_.PauseElapsed();
  }
}

void CVeltaroPCLinkDlg::OnCommand(WORD id, WORD code, HWND control) {
  if (id == IDOK || id == IDCANCEL) {
    presenter_.Close();  // Escape and the close box end the dialog
    return;
  }
  if (code == CBN_SELCHANGE && (id == kModelCombo || id == kFirmwareCombo)) {
    const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
    const int index = selected == CB_ERR ? kNoSelection : static_cast<int>(selected);
    if (id == kModelCombo) {
      presenter_.SelectModelEntry(index);
    } else {
      presenter_.SelectFirmwareEntry(index);
    }
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kEscRadio:
      presenter_.ChooseKind(DeviceKind::kEsc);
      break;
    case kBoxRadio:
      presenter_.ChooseKind(DeviceKind::kBox);
      break;
    case kSelectButton:
      presenter_.Select();
      break;
    case kUpdateButton:
      presenter_.Update();
      break;
    default:
      break;
  }
}

void CVeltaroPCLinkDlg::OnSysCommand(UINT commandId) {
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(hwnd_);
    about.DoModal();  // the poll timer keeps ticking meanwhile
  }
  if ((commandId & 0xFFF0) == IDM_FEEDCHECK) presenter_.CheckForUpdates();
}

// While minimised: the icon, centred, over the erased icon background.
void CVeltaroPCLinkDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, appIcon);
  EndPaint(hwnd_, &ps);
}

// The background picture, tiled from the top-left corner: the client area
// equals it, so it shows exactly once. FALSE: leave it to the dialog.
BOOL CVeltaroPCLinkDlg::OnEraseBackground(HDC dc) {
  if (IsIconic(hwnd_) || background == nullptr) return FALSE;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, background);
  const SIZE size = PictureSize(background);
  RECT client;
  GetClientRect(hwnd_, &client);
  for (int y = 0; y < client.bottom; y += size.cy) {
    for (int x = 0; x < client.right; x += size.cx) {
      BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    }
  }
  SelectObject(source, old);
  DeleteDC(source);
  return TRUE;
}

// Labels and lamps: black text on white, like the white boxes of the
// background they sit on.
HBRUSH CVeltaroPCLinkDlg::OnCtlColor(HDC dc) {
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

// The window is going: calls the job posted and that were not run yet go
// with it, and nothing more is posted.
void CVeltaroPCLinkDlg::OnDestroy() {
  {
    const std::lock_guard<std::mutex> lock(postLock_);
    postTarget_ = nullptr;
  }
  MSG pending;
  while (PeekMessageW(&pending, hwnd_, kWindowCallMessage, kWindowCallMessage, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(pending.lParam);
  }
  hwnd_ = nullptr;
  lampTip_ = nullptr;  // went with its owner
}

// ---- Controls ----------------------------------------------------------------------

CxSkinButton* CVeltaroPCLinkDlg::SkinButton(int controlId) {
  switch (controlId) {
    case kSelectButton:
      return &selectButton;
    case kUpdateButton:
      return &updateButton;
    case kEscRadio:
      return &escRadio;
    case kBoxRadio:
      return &boxRadio;
    default:
      return nullptr;
  }
}

HBITMAP CVeltaroPCLinkDlg::Picture(int bitmapId) {
  auto it = pictures_.find(bitmapId);
  if (it == pictures_.end()) it = pictures_.emplace(bitmapId, LoadPicture(bitmapId)).first;
  return it->second;
}

}  // namespace veltaro
