#include "win32/main_dialog.h"

#include <commctrl.h>

#include "controller/executable_dir.h"
#include "ui/control_layout.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"
#include "win32/about_dialog.h"
#include "win32/resource.h"

namespace veltaro {
namespace {

// A call carried out on the window's thread. wParam 1: posted, the handler
// owns and deletes the call; 0: sent, the sender owns it. lParam: the call.
constexpr UINT kRunOnWindowThread = WM_APP + 0x10;
// The upload worker has ended.
constexpr UINT kWorkerFinishedMessage = WM_APP + 0x11;

using WindowCall = std::function<void()>;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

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

CVeltaroPCLinkDlg::CVeltaroPCLinkDlg(PortBackend& ports)
    : appIcon(static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kIconApp), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), 0))),
      controller_(std::make_unique<LinkController>(ports, *this)) {}

CVeltaroPCLinkDlg::~CVeltaroPCLinkDlg() {
  // The worker may still need this window for a message box or a status
  // text: keep serving it until the upload has ended. Its end posts a
  // message, so the wait wakes up for it.
  while (controller_->uploadRunning() && hwnd_ != nullptr && IsWindow(hwnd_)) {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  controller_->Shutdown();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  for (auto& [id, picture] : pictures_) DeleteObject(picture);
  if (labelFont != nullptr) DeleteObject(labelFont);
  if (comboFont != nullptr) DeleteObject(comboFont);
  if (appIcon != nullptr) DestroyIcon(appIcon);
}

// ---- Start -------------------------------------------------------------------

INT_PTR CVeltaroPCLinkDlg::DoModal() {
  modal_ = true;
  const INT_PTR result = DialogBoxParamW(Instance(), MAKEINTRESOURCEW(kDialogMain), nullptr,
                                         DialogProc, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;  // the dialog box has destroyed its window
  return result;
}

HWND CVeltaroPCLinkDlg::Create(HWND parent) {
  modal_ = false;
  HWND hwnd = CreateDialogParamW(Instance(), MAKEINTRESOURCEW(kDialogMain), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
  if (hwnd != nullptr && !timerRunning_) {  // the start sequence ended it
    DestroyWindow(hwnd);
    hwnd_ = nullptr;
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

  // The about item at the end of the system menu.
  wchar_t aboutText[128] = {};
  HMENU systemMenu = GetSystemMenu(hwnd_, FALSE);
  if (LoadStringW(Instance(), kStringAboutItem, aboutText, 128) > 0 && systemMenu != nullptr) {
    AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
  }

  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));

  controller_->exeDir = exeDirOverride_.empty() ? ExecutableDirectory() : exeDirOverride_;
  switch (controller_->OpenProductDatabase()) {
    case CatalogOpenResult::kOk:
      break;
    case CatalogOpenResult::kMissing:
      ShowMessage(kDatabaseLostText, kDatabaseErrorCaption, MessageIcon::kError);
      EndDialog(hwnd_, IDOK);
      return FALSE;
    case CatalogOpenResult::kOpenFailed:
      ShowMessage(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
      EndDialog(hwnd_, IDOK);
      return FALSE;
  }
  ApplyLayout();
  controller_->StartPolling();
  return TRUE;
}

void CVeltaroPCLinkDlg::ApplyLayout() {
  labelFont = ArialWithCellHeight(kLabelFontCellHeight, kLabelFontWeight);
  comboFont = ArialWithCellHeight(kComboFontCellHeight, kComboFontWeight);

  // The client area becomes exactly the background picture; the position
  // stays.
  HBITMAP probe = LoadPicture(kBitmapBackground);
  const SIZE picture = PictureSize(probe);
  DeleteObject(probe);
  RECT outer, client;
  GetWindowRect(hwnd_, &outer);
  GetClientRect(hwnd_, &client);
  SetWindowPos(hwnd_, nullptr, 0, 0, (outer.right - outer.left) - client.right + picture.cx,
               (outer.bottom - outer.top) - client.bottom + picture.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  background = Picture(kBitmapBackground);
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

  ::SetWindowTextW(Item(kModelCombo), L"Select Device Model");
  ::SetWindowTextW(Item(kFirmwareCombo), L"Select Device Firmware");
  for (int id : {kSelectButton, kUpdateButton}) {
    images(id);
    const ControlRect place = LayoutOf(id);
    MoveWindow(Item(id), place.x, place.y, place.width, place.height, TRUE);
  }

  controller_->ShowStartDisplay();
}

// ---- Window messages ---------------------------------------------------------

INT_PTR CALLBACK CVeltaroPCLinkDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CVeltaroPCLinkDlg*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->hwnd_ = hwnd;
    self->windowThread_ = GetCurrentThreadId();
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CVeltaroPCLinkDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (self == nullptr) return FALSE;
  return self->HandleMessage(message, wParam, lParam);
}

INT_PTR CVeltaroPCLinkDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != IDM_ABOUTBOX) return FALSE;  // the default processing
      OnSysCommand(static_cast<UINT>(wParam), lParam);
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(hwnd_)) return FALSE;  // the dialog paints its background
      OnPaint();
      return TRUE;
    case WM_ERASEBKGND: {
      if (IsIconic(hwnd_) || background == nullptr) return FALSE;
      // The background picture, tiled from the top-left corner: the client
      // area equals it, so it shows exactly once.
      HDC dc = reinterpret_cast<HDC>(wParam);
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
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      OnClose();
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(OnCtlColor(reinterpret_cast<HDC>(wParam),
                                                  reinterpret_cast<HWND>(lParam), CTLCOLOR_STATIC));
    case WM_DRAWITEM:
      if (CxSkinButton* button = SkinButton(static_cast<int>(wParam))) {
        button->DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      return FALSE;
    case kRunOnWindowThread: {
      auto* call = reinterpret_cast<WindowCall*>(lParam);
      (*call)();
      if (wParam == 1) delete call;
      return TRUE;
    }
    case kWorkerFinishedMessage:
      OnWorkerFinished();
      return TRUE;
    case WM_NCDESTROY: {
      // Calls posted to the window and not yet run go with it.
      MSG pending;
      while (PeekMessageW(&pending, hwnd_, kRunOnWindowThread, kRunOnWindowThread, PM_REMOVE)) {
        if (pending.wParam == 1) delete reinterpret_cast<WindowCall*>(pending.lParam);
      }
      timerRunning_ = false;
      hwnd_ = nullptr;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void CVeltaroPCLinkDlg::OnTimer(UINT_PTR timerId) {
  if (timerId == static_cast<UINT_PTR>(kPollTimerId)) controller_->PollLink();
}

void CVeltaroPCLinkDlg::OnSysCommand(UINT commandId, LPARAM /*lParam*/) {
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(hwnd_);
    about.DoModal();  // the poll timer keeps ticking meanwhile
  }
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

// Labels and lamps: black text on white, like the white boxes of the
// background they sit on.
HBRUSH CVeltaroPCLinkDlg::OnCtlColor(HDC dc, HWND /*control*/, UINT kind) {
  if (kind != CTLCOLOR_STATIC) return nullptr;
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void CVeltaroPCLinkDlg::OnCommand(WORD id, WORD code) {
  if (id == IDOK || id == IDCANCEL) {
    OnClose();  // Escape and the close box end the dialog
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kEscRadio:
      controller_->OnEscRadio();
      break;
    case kBoxRadio:
      controller_->OnProgramBoxRadio();
      break;
    case kSelectButton:
      controller_->OnSelectClicked();
      break;
    case kUpdateButton:
      controller_->OnUpdateClicked();
      break;
    default:
      break;
  }
}

// A close asked for while an upload runs waits for the worker: its message
// boxes still need the window, and nothing it reports is lost.
void CVeltaroPCLinkDlg::OnClose() {
  if (controller_->uploadRunning()) {
    closePending_ = true;
    return;
  }
  KillTimer(hwnd_, kPollTimerId);
  timerRunning_ = false;
  if (modal_) {
    EndDialog(hwnd_, IDCANCEL);
  } else {
    DestroyWindow(hwnd_);
  }
}

void CVeltaroPCLinkDlg::OnWorkerFinished() {
  controller_->OnWorkerFinished();
  if (closePending_ && !controller_->uploadRunning()) {
    closePending_ = false;
    OnClose();
  }
}

// ---- Controls ----------------------------------------------------------------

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

// The lamps' pictures stay loaded for the window's life, so a lamp never
// shows a released picture.
void CVeltaroPCLinkDlg::SetLampImage(int controlId, int bitmapId) {
  HWND lamp = Item(controlId);
  HBITMAP picture = Picture(bitmapId);
  if (reinterpret_cast<HBITMAP>(SendMessageW(lamp, STM_GETIMAGE, IMAGE_BITMAP, 0)) == picture) return;
  SendMessageW(lamp, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

void CVeltaroPCLinkDlg::SetLabelText(int controlId, const std::u16string& text) {
  HWND label = Item(controlId);
  ShowWindow(label, SW_HIDE);
  ::SetWindowTextW(label, Wide(text));
  ShowWindow(label, SW_SHOW);
}

void CVeltaroPCLinkDlg::SetWindowText(int controlId, const std::u16string& text) {
  ::SetWindowTextW(Item(controlId), Wide(text));
}

void CVeltaroPCLinkDlg::ClearCombo(int controlId) {
  SendMessageW(Item(controlId), CB_RESETCONTENT, 0, 0);
}

void CVeltaroPCLinkDlg::AppendComboEntry(int controlId, const std::u16string& text) {
  SendMessageW(Item(controlId), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text)));
}

void CVeltaroPCLinkDlg::SelectComboEntry(int controlId, int index) {
  SendMessageW(Item(controlId), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CVeltaroPCLinkDlg::ComboSelection(int controlId) const {
  const LRESULT selected = SendMessageW(Item(controlId), CB_GETCURSEL, 0, 0);
  return selected == CB_ERR ? kNoSelection : static_cast<int>(selected);
}

int CVeltaroPCLinkDlg::ComboCount(int controlId) const {
  return static_cast<int>(SendMessageW(Item(controlId), CB_GETCOUNT, 0, 0));
}

std::u16string CVeltaroPCLinkDlg::ComboEntry(int controlId, int index) const {
  HWND combo = Item(controlId);
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// ---- Services for any thread -------------------------------------------------

void CVeltaroPCLinkDlg::OnWindowThread(std::function<void()> call, bool wait) {
  if (GetCurrentThreadId() == windowThread_) {
    call();
    return;
  }
  if (wait) {
    // Returns once the window's thread has run it; the window's thread
    // serves sent messages in every loop it runs, its modal ones included.
    SendMessageW(hwnd_, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(&call));
    return;
  }
  auto* posted = new WindowCall(std::move(call));
  if (!PostMessageW(hwnd_, kRunOnWindowThread, 1, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void CVeltaroPCLinkDlg::SetStatusText(const std::u16string& text) {
  OnWindowThread([this, text] { SetLabelText(kStatusLine, text); }, false);
}

void CVeltaroPCLinkDlg::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                    MessageIcon icon) {
  // The worker waits until the operator has closed the box.
  OnWindowThread(
      [this, &text, &caption, icon] {
        if (presenter_) {
          presenter_(hwnd_, text, caption, icon);
          return;
        }
        MessageBoxW(hwnd_, Wide(text), Wide(caption),
                    MB_OK | (icon == MessageIcon::kError ? MB_ICONERROR : 0));
      },
      true);
}

void CVeltaroPCLinkDlg::StartPollTimer(int periodMs) {
  OnWindowThread(
      [this, periodMs] {
        SetTimer(hwnd_, kPollTimerId, static_cast<UINT>(periodMs), nullptr);
        timerRunning_ = true;
      },
      false);
}

void CVeltaroPCLinkDlg::StopPollTimer() {
  OnWindowThread(
      [this] {
        KillTimer(hwnd_, kPollTimerId);
        timerRunning_ = false;
      },
      false);
}

void CVeltaroPCLinkDlg::WorkerFinished() { PostMessageW(hwnd_, kWorkerFinishedMessage, 0, 0); }

void CVeltaroPCLinkDlg::Pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::u16string CVeltaroPCLinkDlg::ApplicationName() const { return ExecutableName(); }

}  // namespace veltaro
