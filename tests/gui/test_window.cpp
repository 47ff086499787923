/*
 * Drives the real dialog over a simulated adapter and notes what it shows through event filters
 * and a replaced message presenter. Start comes before any click or tick: it initialises the
 * dialog, shows it, mutes its timers and only then begins recording the status line. After that a
 * test puts in clicks, picks and ticks, and reads labels, lists and lamps back from the widgets
 * themselves, not from the presenter's state.
 */
#include "tests/gui/test_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "core/supervision_timing.h"
#include "ui/resource_ids.h"
#include "resources/resource_table.h"
#include "sim/sample_devices.h"

namespace veltaro::test {

ShownTexts::ShownTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }

bool ShownTexts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && event->type() == QEvent::Show) {
    texts.push_back(label_->text());
    if (onShown) onShown(texts.back());
  }
  // False passes the event on, so the label is still shown as usual.
  return false;
}

RealBoxes::RealBoxes() { QCoreApplication::instance()->installEventFilter(this); }

RealBoxes::~RealBoxes() { QCoreApplication::instance()->removeEventFilter(this); }

bool RealBoxes::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application and sees events of every kind of object; the cast gives
  // null for all but message boxes.
  auto* box = qobject_cast<QMessageBox*>(watched);
  if (box != nullptr && event->type() == QEvent::Show) {
    shown.push_back({box->text(), box->windowTitle(), box->icon()});
    // OK, once the box's own loop runs.
    QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
  }
  return false;
}

// An empty variable counts as unset: with the tests in /b/tests the result is then "/b/bin/", as
// absolutePath() resolves the "..".
QString ProgramDirectory() {
  const QByteArray dir = qgetenv("VELTARO_BIN_DIR");
  const QString path =
      dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : QString::fromLocal8Bit(dir);
  return QDir(path).absolutePath() + "/";
}

// RGB32 has no alpha, so pictures that differ only in transparency count as the same.
bool SamePicture(const QImage& a, const QImage& b) {
  return a.size() == b.size() &&
         a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

Harness::Harness() : Harness(ProgramDirectory().toStdU16String()) {}

Harness::Harness(const std::filesystem::path& exeDir) : Harness(exeDir, nullptr) {}

Harness::Harness(const std::filesystem::path& exeDir, std::shared_ptr<FeedClient> feed)
    : window(std::make_unique<CVeltaroPCLinkDlg>(backend, exeDir, std::move(feed))) {
  window->SetMessagePresenter([this](const QString& text, const QString& caption, MessageIcon icon) {
    // Noted before the callback runs, so whileBoxOpen already finds its box in messages.
    messages.push_back({text, caption, icon});
    if (whileBoxOpen) whileBoxOpen(messages.back());
  });
}

Harness::~Harness() {
  // The message presenter and the recorder point into this object: the
  // upload job's thread ends first, then the window goes.
  window->WaitForWorker();
  statusTexts.reset();
  window.reset();
}

bool Harness::Start(QString& why) {
  if (!window->OnInitDialog()) {
    why = "the window did not start: " +
          (messages.empty() ? QString("no message") : messages.back().text);
    return false;
  }
  window->show();
  if (!MuteTimers()) {
    why = "poll timer 1 was not found among the window's timers";
    return false;
  }
  // Created after show(), so the window's first appearance leaves no entry in the recorded texts.
  statusTexts = std::make_unique<ShownTexts>(Label(kStatusLine));
  return true;
}

bool Harness::MuteTimers() {
  bool poll = false;
  for (QTimer* timer : window->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
    // Blocking signals holds back timeout() but does not stop the timer. The loop goes on after a
    // match, so the other timers are muted too.
    timer->blockSignals(true);
    poll = poll || timer->interval() == kPollPeriodMs;
  }
  return poll;
}

void Harness::Click(int controlId) {
  QWidget* control = window->Item(controlId);
  QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
  QCoreApplication::processEvents();  // the radios' posted unchecks
}

// The first tick opens the port, the second identifies the device.
void Harness::IdentifySampleEsc() {
  adapter.Attach(sim::MakeSampleEsc());
  Click(kEscRadio);
  Tick();
  Tick();
}

bool Harness::Pick(int comboId, const QString& text) {
  QComboBox* combo = Combo(comboId);
  const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  return true;
}

// Meant to be polled: each call may itself end the pause, and timers created since Start are muted
// first.
bool Harness::UploadEnded() {
  MuteTimers();  // the pause timer comes with the first completed upload
  if (window->TimerRunning(kPauseTimerId)) window->OnTimer(kPauseTimerId);
  return !window->presenter().uploadRunning() && !window->workerBusy();
}

QLabel* Harness::Label(int controlId) const {
  return qobject_cast<QLabel*>(window->Item(controlId));
}

QComboBox* Harness::Combo(int controlId) const {
  return qobject_cast<QComboBox*>(window->Item(controlId));
}

QString Harness::LabelText(int controlId) const { return Label(controlId)->text(); }

QStringList Harness::ComboEntries(int comboId) const {
  QStringList entries;
  const QComboBox* combo = Combo(comboId);
  for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i));
  return entries;
}

QString Harness::SelectedEntry(int comboId) const {
  const QComboBox* combo = Combo(comboId);
  return combo->currentIndex() < 0 ? QString() : combo->currentText();
}

// The label keeps no bitmap id, so its pixels are compared with each known lamp picture in turn.
int Harness::LampPicture(int controlId) const {
  const QImage shown = Label(controlId)->pixmap().toImage();
  for (const int id : {kBitmapLampGreen, kBitmapLampRed, kBitmapLampRedSmall}) {
    if (SamePicture(shown, LoadBitmap(id))) return id;
  }
  return 0;
}

}  // namespace veltaro::test
