#include "tests/gui/test_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "ui/dialog_view.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"
#include "resources/resource_table.h"
#include "sim/sample_devices.h"

namespace veltaro::test {

void TestWindow::Pause(int milliseconds) {
  adapter_.Advance(std::chrono::milliseconds(milliseconds));
}

void TestWindow::WorkerFinished() {
  ++workersEnded;
  CVeltaroPCLinkDlg::WorkerFinished();
}

ShownTexts::ShownTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }

bool ShownTexts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && event->type() == QEvent::Show) {
    texts.push_back(label_->text());
    if (onShown) onShown(texts.back());
  }
  return false;
}

QString ProgramDirectory() {
  const QByteArray dir = qgetenv("VELTARO_BIN_DIR");
  const QString path =
      dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : QString::fromLocal8Bit(dir);
  return QDir(path).absolutePath() + "/";
}

bool SamePicture(const QImage& a, const QImage& b) {
  return a.size() == b.size() &&
         a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

Harness::Harness() : window(std::make_unique<TestWindow>(adapter, backend)) {
  window->SetMessagePresenter([this](const QString& text, const QString& caption, MessageIcon icon) {
    messages.push_back({text, caption, icon});
    if (whileBoxOpen) whileBoxOpen(messages.back());
  });
}

Harness::~Harness() {
  // The presenter and the recorder point into this object: let a running
  // upload end while they still exist, then take the window down first.
  while (window->controller().uploadRunning()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  statusTexts.reset();
  window.reset();
}

bool Harness::Start(QString& why) {
  window->SetExecutableDirectory(ProgramDirectory().toStdU16String());
  if (!window->OnInitDialog()) {
    why = "the window did not start: " +
          (messages.empty() ? QString("no message") : messages.back().text);
    return false;
  }
  window->show();
  if (!MutePollTimer()) {
    why = "poll timer 1 was not found among the window's timers";
    return false;
  }
  statusTexts = std::make_unique<ShownTexts>(Label(kStatusLine));
  return true;
}

bool Harness::MutePollTimer() {
  const QList<QTimer*> timers = window->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
  if (timers.size() != 1 || timers[0]->interval() != kPollPeriodMs) return false;
  timers[0]->blockSignals(true);
  return true;
}

void Harness::Click(int controlId) {
  QWidget* control = window->Item(controlId);
  QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
  QCoreApplication::processEvents();  // the radios' posted unchecks
}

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

bool Harness::UploadEnded() {
  LinkController& controller = window->controller();
  return controller.idle.load() == 1 && controller.workerJoined();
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

int Harness::LampPicture(int controlId) const {
  const QImage shown = Label(controlId)->pixmap().toImage();
  for (const int id : {kBitmapLampGreen, kBitmapLampRed, kBitmapLampRedSmall}) {
    if (SamePicture(shown, LoadBitmap(id))) return id;
  }
  return 0;
}

}  // namespace veltaro::test
