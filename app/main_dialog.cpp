#include "app/main_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/about_dialog.h"
#include "base/text.h"
#include "controller/executable_dir.h"
#include "diagnostics/port_access.h"
#include "resources/resource_table.h"
#include "ui/control_layout.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"
#include "widgets/dialog_controls.h"
#include "widgets/skin_button.h"

namespace veltaro {
namespace {

// Dialog template 102: 371 x 208 dialog units in Arial 12 pt.
constexpr int kTemplateWidthDu = 371;
constexpr int kTemplateHeightDu = 208;

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

// Labels and lamps draw black on white, like the white boxes of the
// background they sit on.
void PaintBlackOnWhite(QWidget* control) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  control->setPalette(palette);
  control->setAutoFillBackground(true);
}

// Static text wraps at word boundaries; what does not fit the control's
// height is cut off.
QLabel* MakeLabel(QWidget* parent, const QString& text, Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(alignment);
  label->setWordWrap(true);
  label->setContentsMargins(0, 0, 0, 0);
  label->setTextFormat(Qt::PlainText);
  PaintBlackOnWhite(label);
  return label;
}

// Arial at a cell height (ascent plus descent) in pixels, the way a font
// is asked for by its cell height: the character size is what remains once
// the face's own ascent and descent are taken into account.
QFont ArialWithCellHeight(int cellHeight, QFont::Weight weight) {
  QFont font("Arial");
  font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  font.setWeight(weight);
  constexpr int kProbeSize = 100;
  font.setPixelSize(kProbeSize);
  const QFontMetricsF metrics(font);
  const double cellPerPixel = (metrics.ascent() + metrics.descent()) / kProbeSize;
  font.setPixelSize(qRound(cellHeight / cellPerPixel));
  return font;
}

}  // namespace

CVeltaroPCLinkDlg::CVeltaroPCLinkDlg(PortBackend& ports, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),
      appIcon(LoadIcon(kIconApp)),
      controller_(std::make_unique<LinkController>(ports, *this)) {
  setWindowTitle(ToQString(kWindowTitle));
  QFont templateFont("Arial");
  templateFont.setPointSize(12);
  setFont(templateFont);
  const QFontMetrics metrics(templateFont);
  resize(kTemplateWidthDu * metrics.averageCharWidth() / 4,
         kTemplateHeightDu * metrics.height() / 8);
  move(0, 0);
  CreateControls();
}

CVeltaroPCLinkDlg::~CVeltaroPCLinkDlg() {
  // The worker may still need this window for a message box or a status
  // text: keep serving it until the upload has ended.
  while (controller_->uploadRunning()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  controller_->Shutdown();
}

void CVeltaroPCLinkDlg::CreateControls() {
  // Template order: it is the tab order and decides the dialog groups.
  selectButton = new CxSkinButton(ButtonType::kDefPushButton, this);
  SetDialogId(selectButton, kSelectButton);
  updateButton = new CxSkinButton(ButtonType::kPushButton, this);
  SetDialogId(updateButton, kUpdateButton);
  auto* versionLabel = MakeLabel(this, "1.0", Qt::AlignHCenter | Qt::AlignTop);
  SetDialogId(versionLabel, kVersionLabel, true);
  modelCombo = new QComboBox(this);
  SetDialogId(modelCombo, kModelCombo);
  firmwareCombo = new QComboBox(this);
  SetDialogId(firmwareCombo, kFirmwareCombo);
  auto* statusLine = MakeLabel(this, "Status Message", Qt::AlignLeft | Qt::AlignTop);
  SetDialogId(statusLine, kStatusLine, true);
  auto* adapterLight = new QLabel(this);
  adapterLight->setPixmap(Picture(kBitmapLampRed));
  PaintBlackOnWhite(adapterLight);
  SetDialogId(adapterLight, kAdapterLight);
  auto* deviceLight = new QLabel(this);
  deviceLight->setPixmap(Picture(kBitmapLampRedSmall));
  PaintBlackOnWhite(deviceLight);
  SetDialogId(deviceLight, kDeviceLight);
  escRadio = new CxSkinButton(ButtonType::kAutoRadioButton, this);
  SetDialogId(escRadio, kEscRadio);
  boxRadio = new CxSkinButton(ButtonType::kAutoRadioButton, this);
  SetDialogId(boxRadio, kBoxRadio);
  SetDialogId(MakeLabel(this, "Device Model", Qt::AlignHCenter | Qt::AlignTop), kModelLabel, true);
  SetDialogId(MakeLabel(this, "Frimware Ver", Qt::AlignHCenter | Qt::AlignTop), kFirmwareLabel,
              true);

  for (QComboBox* combo : {modelCombo, firmwareCombo}) {
    combo->setEditable(false);
    combo->setFocusPolicy(Qt::StrongFocus);
  }
  connect(escRadio, &CxSkinButton::clicked, this, [this] { controller_->OnEscRadio(); });
  connect(boxRadio, &CxSkinButton::clicked, this, [this] { controller_->OnProgramBoxRadio(); });
  connect(selectButton, &CxSkinButton::clicked, this, [this] { controller_->OnSelectClicked(); });
  connect(updateButton, &CxSkinButton::clicked, this, [this] { controller_->OnUpdateClicked(); });
}

// ---- Start -------------------------------------------------------------------

int CVeltaroPCLinkDlg::DoModal() {
  if (!OnInitDialog()) return QDialog::Accepted;  // ended with OK after its box
  return exec();
}

bool CVeltaroPCLinkDlg::OnInitDialog() {
  // The about item lives in the window's context menu (contextMenuEvent):
  // Linux desktops give a dialog no menu of its own to append it to.
  setWindowIcon(appIcon);
  controller_->exeDir = exeDirOverride_.empty() ? ExecutableDirectory() : exeDirOverride_;
  switch (controller_->OpenProductDatabase()) {
    case CatalogOpenResult::kOk:
      break;
    case CatalogOpenResult::kMissing:
      ShowMessage(kDatabaseLostText, kDatabaseErrorCaption, MessageIcon::kError);
      return false;
    case CatalogOpenResult::kOpenFailed:
      ShowMessage(kDatabaseOpenFailedText, kDatabaseErrorCaption, MessageIcon::kError);
      return false;
  }
  ApplyLayout();
  controller_->StartPolling();
  return true;
}

void CVeltaroPCLinkDlg::ApplyLayout() {
  labelFont = ArialWithCellHeight(kLabelFontCellHeight, QFont::Medium);
  comboFont = ArialWithCellHeight(kComboFontCellHeight, QFont::Normal);

  // The client area is exactly the background picture, once.
  background = QPixmap::fromImage(LoadBitmap(kBitmapBackground));
  setFixedSize(background.size());
  update();

  const auto images = [this](int id) {
    for (const ButtonImageSet& set : kButtonImages) {
      if (set.id == id) {
        static_cast<CxSkinButton*>(Item(id))->SetImages(set.normal, set.down, set.over, set.disabled,
                                                         set.focus);
      }
    }
  };
  images(kEscRadio);
  images(kBoxRadio);

  // A drop-down list takes the height of its selection field from its font;
  // the 14 pixels the window gives it are the whole control's height, which
  // Qt's combo box cannot shrink below its field.
  const int comboHeight = QFontMetrics(comboFont).height() + 6;
  for (const ControlRect& place : kControlLayout) {
    if (place.kind == ControlKind::kPushButton) continue;  // after the window texts
    QWidget* control = Item(place.id);
    if (place.font == ControlFont::kLabel) control->setFont(labelFont);
    if (place.font == ControlFont::kCombo) control->setFont(comboFont);
    const int height = place.kind == ControlKind::kCombo ? comboHeight : place.height;
    control->setGeometry(place.x, place.y, place.width, height);
  }

  modelCombo->setWindowTitle("Select Device Model");
  firmwareCombo->setWindowTitle("Select Device Firmware");
  for (int id : {kSelectButton, kUpdateButton}) {
    images(id);
    const ControlRect place = LayoutOf(id);
    Item(id)->setGeometry(place.x, place.y, place.width, place.height);
  }

  controller_->ShowStartDisplay();
}

// ---- Window messages ---------------------------------------------------------

void CVeltaroPCLinkDlg::OnTimer(int timerId) {
  if (timerId == kPollTimerId) controller_->PollLink();
}

void CVeltaroPCLinkDlg::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.exec();  // the poll timer keeps ticking meanwhile
  }
}

void CVeltaroPCLinkDlg::contextMenuEvent(QContextMenuEvent* event) {
  const QString aboutText = LoadString(kStringAboutItem);
  if (aboutText.isEmpty()) return;
  QMenu menu(this);
  menu.addSeparator();
  QAction* about = menu.addAction(aboutText);
  if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX);
}

void CVeltaroPCLinkDlg::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button, SELECT.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    controller_->OnSelectClicked();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape ends the dialog
}

void CVeltaroPCLinkDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isMinimized()) {
    const QSize iconSize(32, 32);
    painter.fillRect(rect(), palette().window());
    appIcon.paint(&painter, (width() - iconSize.width() + 1) / 2,
                  (height() - iconSize.height() + 1) / 2, iconSize.width(), iconSize.height());
    return;
  }
  if (!background.isNull()) painter.drawTiledPixmap(rect(), background);
}

void CVeltaroPCLinkDlg::closeEvent(QCloseEvent* event) {
  if (controller_->uploadRunning()) {
    closePending_ = true;  // closes when the worker has ended
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CVeltaroPCLinkDlg::reject() {
  if (controller_->uploadRunning()) {
    closePending_ = true;
    return;
  }
  KillTimer(kPollTimerId);
  QDialog::reject();
}

// ---- Controls ----------------------------------------------------------------

QWidget* CVeltaroPCLinkDlg::Item(int controlId) const {
  return DialogItem(const_cast<CVeltaroPCLinkDlg*>(this), controlId);
}

QComboBox* CVeltaroPCLinkDlg::Combo(int controlId) const {
  return qobject_cast<QComboBox*>(Item(controlId));
}

QLabel* CVeltaroPCLinkDlg::Label(int controlId) const {
  return qobject_cast<QLabel*>(Item(controlId));
}

const QPixmap& CVeltaroPCLinkDlg::Picture(int bitmapId) {
  auto it = pictures_.find(bitmapId);
  if (it == pictures_.end()) {
    it = pictures_.emplace(bitmapId, QPixmap::fromImage(LoadBitmap(bitmapId))).first;
  }
  return it->second;
}

void CVeltaroPCLinkDlg::SetLampImage(int controlId, int bitmapId) {
  QLabel* lamp = Label(controlId);
  const QPixmap& picture = Picture(bitmapId);
  if (lamp->pixmap().cacheKey() != picture.cacheKey()) lamp->setPixmap(picture);
}

void CVeltaroPCLinkDlg::SetLabelText(int controlId, const std::u16string& text) {
  QLabel* label = Label(controlId);
  label->hide();
  label->setText(ToQString(text));
  label->show();
}

void CVeltaroPCLinkDlg::SetWindowText(int controlId, const std::u16string& text) {
  Item(controlId)->setWindowTitle(ToQString(text));
}

void CVeltaroPCLinkDlg::ClearCombo(int controlId) { Combo(controlId)->clear(); }

void CVeltaroPCLinkDlg::AppendComboEntry(int controlId, const std::u16string& text) {
  // Adding to a list selects nothing, also when it was empty.
  QComboBox* combo = Combo(controlId);
  const int selected = combo->currentIndex();
  combo->addItem(ToQString(text));
  if (combo->currentIndex() != selected) combo->setCurrentIndex(selected);
}

void CVeltaroPCLinkDlg::SelectComboEntry(int controlId, int index) {
  Combo(controlId)->setCurrentIndex(index);
}

int CVeltaroPCLinkDlg::ComboSelection(int controlId) const { return Combo(controlId)->currentIndex(); }

int CVeltaroPCLinkDlg::ComboCount(int controlId) const { return Combo(controlId)->count(); }

std::u16string CVeltaroPCLinkDlg::ComboEntry(int controlId, int index) const {
  return Combo(controlId)->itemText(index).toStdU16String();
}

// ---- Services for any thread -------------------------------------------------

void CVeltaroPCLinkDlg::OnWindowThread(std::function<void()> call) {
  if (QThread::currentThread() == thread()) {
    call();
  } else {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  }
}

void CVeltaroPCLinkDlg::SetStatusText(const std::u16string& text) {
  OnWindowThread([this, text] { SetLabelText(kStatusLine, text); });
}

void CVeltaroPCLinkDlg::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                    MessageIcon icon) {
  auto present = [this, text = ToQString(text), caption = ToQString(caption), icon] {
    if (presenter_) {
      presenter_(text, caption, icon);
      return;
    }
    QMessageBox box(icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                    caption, text, QMessageBox::Ok, this);
    box.exec();
  };
  if (QThread::currentThread() == thread()) {
    present();
  } else {
    // The worker waits until the operator has closed the box.
    QMetaObject::invokeMethod(this, present, Qt::BlockingQueuedConnection);
  }
}

void CVeltaroPCLinkDlg::StartPollTimer(int periodMs) {
  OnWindowThread([this, periodMs] { SetTimer(kPollTimerId, periodMs); });
}

void CVeltaroPCLinkDlg::StopPollTimer() {
  OnWindowThread([this] { KillTimer(kPollTimerId); });
}

void CVeltaroPCLinkDlg::WorkerFinished() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        controller_->OnWorkerFinished();
        if (closePending_ && !controller_->uploadRunning()) {
          closePending_ = false;
          reject();
        }
      },
      Qt::QueuedConnection);
}

void CVeltaroPCLinkDlg::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::u16string CVeltaroPCLinkDlg::ApplicationName() const { return ExecutableName(); }

void CVeltaroPCLinkDlg::PortOpenRefused(const std::u16string& portName, int osError) {
  // The window's texts are fixed; the terminal or the session's log gets it.
  std::fprintf(stderr, "%s: %s\n", ToUtf8(ApplicationName()).c_str(),
               PortAccessAdvice(portName, osError).c_str());
}

// ---- Timers --------------------------------------------------------------------

void CVeltaroPCLinkDlg::SetTimer(int timerId, int periodMs) {
  QTimer*& timer = timers_[timerId];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timerId] { OnTimer(timerId); });
  }
  timer->start(periodMs);
}

void CVeltaroPCLinkDlg::KillTimer(int timerId) {
  if (const auto it = timers_.find(timerId); it != timers_.end()) it->second->stop();
}

bool CVeltaroPCLinkDlg::TimerRunning(int timerId) const {
  const auto it = timers_.find(timerId);
  return it != timers_.end() && it->second->isActive();
}

}  // namespace veltaro
