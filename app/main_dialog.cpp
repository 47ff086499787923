#include "app/main_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdio>

#include "app/about_dialog.h"
#include "base/text.h"
#include "resources/resource_table.h"
#include "ui/control_layout.h"
#include "ui/poll_timer.h"
#include "widgets/dialog_controls.h"
#include "widgets/skin_button.h"

namespace veltaro {
namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Labels and lamps draw black on white, like the white boxes of the
// background they sit on.
void PaintBlackOnWhite(QWidget* control) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  control->setPalette(palette);
  control->setAutoFillBackground(true);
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

QWidget* MakeControl(const DialogControl& control, QWidget* dialog) {
  switch (control.kind) {
    case ControlKind::kPushButton:
      return new CxSkinButton(control.defaultButton ? ButtonType::kDefPushButton
                                                    : ButtonType::kPushButton,
                              dialog);
    case ControlKind::kRadio:
      return new CxSkinButton(ButtonType::kAutoRadioButton, dialog);
    case ControlKind::kCombo: {
      auto* combo = new QComboBox(dialog);
      combo->setEditable(false);
      combo->setFocusPolicy(Qt::StrongFocus);
      return combo;
    }
    case ControlKind::kLamp: {
      auto* lamp = new QLabel(dialog);
      PaintBlackOnWhite(lamp);
      return lamp;
    }
    case ControlKind::kLabel:
      break;
  }
  // Static text: centred, or from the left with word wrap; what does not
  // fit the control's height is cut off.
  auto* label = new QLabel(ToQString(control.text), dialog);
  label->setAlignment(control.align == TextAlign::kLeftWrap ? Qt::AlignLeft | Qt::AlignTop
                                                            : Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  label->setContentsMargins(0, 0, 0, 0);
  label->setTextFormat(Qt::PlainText);
  PaintBlackOnWhite(label);
  return label;
}

}  // namespace

CVeltaroPCLinkDlg::CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& exeDir,
                                     QWidget* parent)
    : CVeltaroPCLinkDlg(ports, exeDir, nullptr, parent) {}

CVeltaroPCLinkDlg::CVeltaroPCLinkDlg(PortBackend& ports, const std::filesystem::path& dataFolder,
                                     std::shared_ptr<FeedClient> feed, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),
      appIcon(LoadIcon(kIconApp)),
      session_(ports, dataFolder),
      presenter_(session_, *this, ExecutableName(), std::move(feed)) {
  setWindowTitle(ToQString(presenter_.title()));
  QFont templateFont(ToQString(kTemplateFontFace));
  templateFont.setPointSize(kTemplateFontPoints);
  setFont(templateFont);
  const QFontMetrics metrics(templateFont);
  resize(kTemplateWidthDu * metrics.averageCharWidth() / 4,
         kTemplateHeightDu * metrics.height() / 8);
  move(0, 0);
  CreateControls();
}

CVeltaroPCLinkDlg::~CVeltaroPCLinkDlg() = default;

void CVeltaroPCLinkDlg::CreateControls() {
  // Template order: it is the tab order and decides the dialog groups.
  for (const DialogControl& control : kDialogControls) {
    QWidget* widget = MakeControl(control, this);
    if (control.picture != 0) static_cast<QLabel*>(widget)->setPixmap(Picture(control.picture));
    SetDialogId(widget, control.id, control.groupStart);
  }
  const auto button = [this](int id) { return static_cast<CxSkinButton*>(Item(id)); };
  connect(button(kEscRadio), &CxSkinButton::clicked, this,
          [this] { presenter_.ChooseKind(DeviceKind::kEsc); });
  connect(button(kBoxRadio), &CxSkinButton::clicked, this,
          [this] { presenter_.ChooseKind(DeviceKind::kBox); });
  connect(button(kSelectButton), &CxSkinButton::clicked, this, [this] { presenter_.Select(); });
  connect(button(kUpdateButton), &CxSkinButton::clicked, this, [this] { presenter_.Update(); });
  // The operator's picks; the window's own changes come with signals blocked.
  connect(static_cast<QComboBox*>(Item(kModelCombo)), &QComboBox::currentIndexChanged, this,
          [this](int index) { presenter_.SelectModelEntry(index); });
  connect(static_cast<QComboBox*>(Item(kFirmwareCombo)), &QComboBox::currentIndexChanged, this,
          [this](int index) { presenter_.SelectFirmwareEntry(index); });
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
  if (presenter_.Start()) return true;
  // Before the window's loop runs, if ever; the call Draw queued for the
  // same box comes inside the box's own loop and finds it shown.
  if (presenter_.state().box) ShowBox(presenter_.state().box->serial);
  return false;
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
  Item(kModelCombo)->setWindowTitle(ToQString(kModelComboLayoutText));
  Item(kFirmwareCombo)->setWindowTitle(ToQString(kFirmwareComboLayoutText));
  for (int id : {kSelectButton, kUpdateButton}) {
    images(id);
    const ControlRect place = LayoutOf(id);
    Item(id)->setGeometry(place.x, place.y, place.width, place.height);
  }
  laidOut_ = true;
}

// ---- Drawing the state ---------------------------------------------------------

void CVeltaroPCLinkDlg::StateChanged() { Draw(presenter_.state()); }

void CVeltaroPCLinkDlg::Draw(const WindowState& state) {
  if (state.started && !laidOut_) ApplyLayout();

  for (const auto& [id, bitmap, drawn] : {std::tuple{kAdapterLight, state.adapterLamp, drawn_.adapterLamp},
                                          std::tuple{kDeviceLight, state.deviceLamp, drawn_.deviceLamp}}) {
    if (bitmap != drawn) static_cast<QLabel*>(Item(id))->setPixmap(Picture(bitmap));
  }
  // Each write of a label's text is hide, set, show.
  for (const auto& [id, text, drawn] :
       {std::tuple{kModelLabel, &state.modelLabel, &drawn_.modelLabel},
        std::tuple{kFirmwareLabel, &state.firmwareLabel, &drawn_.firmwareLabel},
        std::tuple{kStatusLine, &state.statusLine, &drawn_.statusLine}}) {
    if (text->writes == drawn->writes) continue;
    auto* label = static_cast<QLabel*>(Item(id));
    label->hide();
    label->setText(ToQString(text->text));
    label->show();
  }
  for (const auto& [id, combo] : {std::pair{kModelCombo, &state.modelCombo},
                                  std::pair{kFirmwareCombo, &state.firmwareCombo}}) {
    auto* widget = static_cast<QComboBox*>(Item(id));
    const QSignalBlocker quiet(widget);
    const ComboState& drawn = id == kModelCombo ? drawn_.modelCombo : drawn_.firmwareCombo;
    if (combo->entries != drawn.entries || widget->count() != static_cast<int>(combo->entries.size())) {
      widget->clear();
      for (const std::u16string& entry : combo->entries) widget->addItem(ToQString(entry));
    }
    if (widget->currentIndex() != combo->selected) widget->setCurrentIndex(combo->selected);
    widget->setWindowTitle(ToQString(combo->windowText));
  }
  if (state.checkedRadio != drawn_.checkedRadio) {
    static_cast<CxSkinButton*>(Item(kEscRadio))->SetCheck(state.checkedRadio == DeviceKind::kEsc);
    static_cast<CxSkinButton*>(Item(kBoxRadio))->SetCheck(state.checkedRadio == DeviceKind::kBox);
  }
  SetTimer(kPauseTimerId, state.pauseTimer, drawn_.pauseTimer);
  SetTimer(kPollTimerId, state.pollTimer, drawn_.pollTimer);

  // The window's fixed texts have no place for why the adapter cannot be
  // used: the adapter lamp's tooltip says it, and so does the terminal or
  // the session's log, once each time it changes.
  if (state.adapterHelp != drawn_.adapterHelp) {
    Item(kAdapterLight)->setToolTip(ToQString(state.adapterHelp));
    if (!state.adapterHelp.empty()) {
      std::fprintf(stderr, "%s: %s\n", ToUtf8(ExecutableName()).c_str(),
                   ToUtf8(state.adapterHelp).c_str());
    }
  }
  // A box comes after the intent that raised it has returned.
  if (state.box && state.box->serial != boxQueued_) {
    const unsigned serial = boxQueued_ = state.box->serial;
    QMetaObject::invokeMethod(this, [this, serial] { ShowBox(serial); }, Qt::QueuedConnection);
  }
  const bool ends = state.ended && !ended_;
  drawn_ = state;
  if (ends) {
    ended_ = true;
    QDialog::done(QDialog::Rejected);
  }
}

// QMessageBox::exec runs a loop of its own, which keeps running this
// window's queued calls and timers: the presenter skips the ticks until
// BoxClosed.
void CVeltaroPCLinkDlg::ShowBox(unsigned serial) {
  const std::optional<MessageBoxState>& box = presenter_.state().box;
  if (!box || box->serial != serial || serial == boxShown_) return;
  boxShown_ = serial;
  const MessageBoxState shown = *box;
  const QString text = ToQString(shown.text);
  const QString caption = ToQString(shown.caption);
  if (shown.question) {
    bool yes = false;
    if (questions_) {
      yes = questions_(text, caption);
    } else {
      QMessageBox dialog(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                         this);
      dialog.setDefaultButton(QMessageBox::No);
      yes = dialog.exec() == QMessageBox::Yes;
    }
    const std::optional<MessageBoxState>& now = presenter_.state().box;
    if (now && now->serial == serial) presenter_.BoxClosed(yes);
    return;
  }
  if (messages_) {
    messages_(text, caption, shown.icon);
  } else {
    const QMessageBox::Icon icon = shown.icon == MessageIcon::kError         ? QMessageBox::Critical
                                   : shown.icon == MessageIcon::kInformation ? QMessageBox::Information
                                                                             : QMessageBox::NoIcon;
    QMessageBox dialog(icon, caption, text, QMessageBox::Ok, this);
    dialog.exec();
  }
  const std::optional<MessageBoxState>& now = presenter_.state().box;
  if (now && now->serial == serial) presenter_.BoxClosed();
}

void CVeltaroPCLinkDlg::Post(std::function<void()> call) {
  // Dropped when the window has gone meanwhile.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// ---- Window messages ---------------------------------------------------------

void CVeltaroPCLinkDlg::OnTimer(int timerId) {
  if (timerId == kPollTimerId) presenter_.Tick();
  if (timerId == kPauseTimerId) presenter_.PauseElapsed();
}

void CVeltaroPCLinkDlg::OnSysCommand(int commandId) {
  if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.exec();  // the poll timer keeps ticking meanwhile
  }
  if ((commandId & 0xFFF0) == IDM_FEEDCHECK) presenter_.CheckForUpdates();
}

// The window menu's own items: the feed item (when a feed address is
// configured; greyed while an upload or a check runs) and the about item.
// Each action carries its command id as its data.
QMenu* CVeltaroPCLinkDlg::BuildContextMenu() {
  const QString aboutText = LoadString(kStringAboutItem);
  if (aboutText.isEmpty()) return nullptr;
  auto* menu = new QMenu(this);
  menu->addSeparator();
  const WindowState& state = presenter_.state();
  if (state.feedItemShown) {
    QAction* feed = menu->addAction(LoadString(kStringFeedItem));
    feed->setData(IDM_FEEDCHECK);
    feed->setEnabled(state.feedItemEnabled);
  }
  menu->addAction(aboutText)->setData(IDM_ABOUTBOX);
  return menu;
}

void CVeltaroPCLinkDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  if (menu == nullptr) return;
  const QAction* chosen = menu->exec(event->globalPos());
  const int command = chosen ? chosen->data().toInt() : 0;
  delete menu;
  if (command != 0) OnSysCommand(command);
}

void CVeltaroPCLinkDlg::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button, SELECT.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    presenter_.Select();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: reject()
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

// Escape and the close box: the presenter decides whether the window goes
// now or when the upload has ended; Draw ends it.
void CVeltaroPCLinkDlg::reject() { presenter_.Close(); }

// ---- Controls and timers ---------------------------------------------------------

QWidget* CVeltaroPCLinkDlg::Item(int controlId) const {
  return DialogItem(const_cast<CVeltaroPCLinkDlg*>(this), controlId);
}

const QPixmap& CVeltaroPCLinkDlg::Picture(int bitmapId) {
  auto it = pictures_.find(bitmapId);
  if (it == pictures_.end()) {
    it = pictures_.emplace(bitmapId, QPixmap::fromImage(LoadBitmap(bitmapId))).first;
  }
  return it->second;
}

void CVeltaroPCLinkDlg::SetTimer(int timerId, const TimerState& timer, const TimerState& drawn) {
  if (timer == drawn) return;
  QTimer*& qtimer = timers_[timerId];
  if (!qtimer) {
    qtimer = new QTimer(this);
    qtimer->setSingleShot(timerId == kPauseTimerId);
    connect(qtimer, &QTimer::timeout, this, [this, timerId] { OnTimer(timerId); });
  }
  if (timer.running) {
    qtimer->start(timer.periodMs);  // a start while it runs begins its period again
  } else {
    qtimer->stop();
  }
}

bool CVeltaroPCLinkDlg::TimerRunning(int timerId) const {
  const auto it = timers_.find(timerId);
  return it != timers_.end() && it->second->isActive();
}

}  // namespace veltaro
