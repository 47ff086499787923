// The real window over the simulated adapter on the virtual clock, for what
// only the toolkit does: clicks and picks reaching the presenter as its
// intents, the presenter's state drawn into the controls (lamp pictures,
// label texts written as hide, set, show, lists, radio checks, timer 1),
// boxes shown after the intent that raised them, the upload's reports drawn
// on the window's thread while its job runs on another, closing the window
// while an upload waits on its box, and ticks delivered under a box. What
// the window shows when is the presenter's, tested once in tests/presenter.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "link/device_commands.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"
#include "sim/device_models.h"
#include "sim/sample_devices.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/gui/test_suites.h"
#include "tests/gui/test_window.h"
#include "widgets/skin_button.h"

namespace {

using veltaro::MessageIcon;
using veltaro::test::CapturedMessage;
using veltaro::test::Harness;
namespace sim = veltaro::sim;

constexpr int kGreen = veltaro::kBitmapLampGreen;
// Generous: the worker runs on the virtual clock and ends in far less.
constexpr int kWorkerWaitMs = 20000;

QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

QStringList Entries(const veltaro::ComboState& combo) {
  QStringList entries;
  for (const std::u16string& entry : combo.entries) entries.push_back(Text(entry));
  return entries;
}

int Check(Harness& h, int radio) { return qobject_cast<veltaro::CxSkinButton*>(h.window->Item(radio))->GetCheck(); }

// Empty when every control shows what the presenter's state holds; else
// the first control that does not.
QString Undrawn(Harness& h) {
  const veltaro::WindowState& state = h.window->presenter().state();
  for (const auto& [id, picture] : {std::pair{veltaro::kAdapterLight, state.adapterLamp},
                                    std::pair{veltaro::kDeviceLight, state.deviceLamp}}) {
    if (h.LampPicture(id) != picture) {
      return QString("lamp %1 shows picture %2, not %3").arg(id).arg(h.LampPicture(id)).arg(picture);
    }
  }
  if (h.window->Item(veltaro::kAdapterLight)->toolTip() != Text(state.adapterHelp)) {
    return QString("the adapter lamp's tooltip reads '%1'").arg(h.window->Item(veltaro::kAdapterLight)->toolTip());
  }
  for (const auto& [id, text] : {std::pair{veltaro::kModelLabel, &state.modelLabel},
                                 std::pair{veltaro::kFirmwareLabel, &state.firmwareLabel},
                                 std::pair{veltaro::kStatusLine, &state.statusLine}}) {
    if (h.LabelText(id) != Text(text->text)) {
      return QString("label %1 shows '%2', not '%3'").arg(id).arg(h.LabelText(id), Text(text->text));
    }
  }
  for (const auto& [id, combo] : {std::pair{veltaro::kModelCombo, &state.modelCombo},
                                  std::pair{veltaro::kFirmwareCombo, &state.firmwareCombo}}) {
    if (h.ComboEntries(id) != Entries(*combo)) {
      return QString("list %1 holds %2, not %3").arg(id).arg(h.ComboEntries(id).join(", "), Entries(*combo).join(", "));
    }
    if (h.SelectedEntry(id) != Text(combo->SelectedText())) {
      return QString("list %1 selects '%2', not '%3'").arg(id).arg(h.SelectedEntry(id), Text(combo->SelectedText()));
    }
    if (h.Combo(id)->windowTitle() != Text(combo->windowText)) {
      return QString("list %1 keeps the text '%2'").arg(id).arg(h.Combo(id)->windowTitle());
    }
  }
  for (const auto& [id, kind] : {std::pair{veltaro::kEscRadio, veltaro::DeviceKind::kEsc},
                                 std::pair{veltaro::kBoxRadio, veltaro::DeviceKind::kBox}}) {
    if (Check(h, id) != (state.checkedRadio == kind ? 1 : 0)) return QString("radio %1 checked wrongly").arg(id);
  }
  if (h.window->TimerRunning(veltaro::kPollTimerId) != state.pollTimer.running) {
    return QString("poll timer 1 %1").arg(state.pollTimer.running ? "stopped" : "running");
  }
  return {};
}

// The two kinds as the window's radios choose them.
struct KindRow {
  int radio;
  int otherRadio;
  std::unique_ptr<sim::Device> (*makeDevice)();
};

const KindRow& Kind(int row) {
  static const KindRow kinds[] = {
      {veltaro::kEscRadio, veltaro::kBoxRadio, [] { return std::unique_ptr<sim::Device>(sim::MakeSampleEsc()); }},
      {veltaro::kBoxRadio, veltaro::kEscRadio, [] { return std::unique_ptr<sim::Device>(sim::MakeSampleBox()); }},
  };
  return kinds[row];
}

void AddKindRows() {
  QTest::addColumn<int>("row");
  QTest::newRow("ESC") << 0;
  QTest::newRow("Program Box") << 1;
}

class WindowFlowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    harness = std::make_unique<Harness>();
    QString why;
    QVERIFY2(harness->Start(why), qPrintable(why));
  }
  void cleanup() { harness.reset(); }

  // A click on a radio reaches the presenter, and each state along the road
  // to identification is drawn into the controls, every write of the
  // status line as one hide, set, show.
  void stateIsDrawnIntoTheControls_data() { AddKindRows(); }
  void stateIsDrawnIntoTheControls() {
    QFETCH(int, row);
    const KindRow& kind = Kind(row);
    Harness& h = *harness;
    h.adapter.Unplug();
    h.adapter.Attach(kind.makeDevice());
    const unsigned statusWrites = h.window->presenter().state().statusLine.writes;
    h.statusTexts->texts.clear();

    h.Click(kind.radio);
    QCOMPARE(h.window->session().deviceKind(), h.window->presenter().state().checkedRadio);
    QCOMPARE(Check(h, kind.radio), 1);
    QCOMPARE(Check(h, kind.otherRadio), 0);
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
    h.Tick();  // no adapter
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
    h.adapter.Plug();
    h.Tick();  // the port opens
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kOpen);
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
    h.Tick();  // identified
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kIdentified);
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kGreen);
    h.Tick();

    const veltaro::ShownText& status = h.window->presenter().state().statusLine;
    QCOMPARE(h.statusTexts->texts.size(), static_cast<qsizetype>(status.writes - statusWrites));
    QCOMPARE(h.statusTexts->texts.back(), Text(status.text));
  }

  // Why the adapter cannot be used is the adapter lamp's tooltip while it
  // is so, and no tooltip once the port opens; the window's texts stay.
  void adapterLampTellsWhyTheAdapterCannotBeUsed() {
    Harness& h = *harness;
    h.adapter.Attach(sim::MakeSampleEsc());
    h.backend.refuseOpen = EBUSY;
    h.Click(veltaro::kEscRadio);
    h.Tick();
    const QString help = h.window->Item(veltaro::kAdapterLight)->toolTip();
    QVERIFY(!help.isEmpty());
    QCOMPARE(help, Text(h.window->presenter().state().adapterHelp));
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), veltaro::kBitmapLampRed);
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));

    h.backend.refuseOpen = 0;
    h.Tick();
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kGreen);
    QVERIFY(h.window->Item(veltaro::kAdapterLight)->toolTip().isEmpty());
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
  }

  // The other radio, or the same one again, reaches the presenter: the
  // kind chosen anew from a closed port, drawn so.
  void radioClickReachesThePresenter_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("kind");
    QTest::newRow("other kind") << veltaro::kBoxRadio << static_cast<int>(veltaro::DeviceKind::kBox);
    QTest::newRow("same kind again") << veltaro::kEscRadio << static_cast<int>(veltaro::DeviceKind::kEsc);
  }
  void radioClickReachesThePresenter() {
    QFETCH(int, radio);
    QFETCH(int, kind);
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kIdentified);

    h.Click(radio);
    QCOMPARE(static_cast<int>(h.window->session().deviceKind()), kind);
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kClosed);
    QVERIFY(!h.adapter.portOpen());
    QCOMPARE(Check(h, radio), 1);
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
  }

  // Picks in the selectors reach the presenter; a click on SELECT does.
  void picksAndSelectReachThePresenter() {
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QVERIFY(h.Pick(veltaro::kModelCombo, "Drift Pro 80A"));
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_1"));
    QCoreApplication::processEvents();
    const veltaro::WindowState& state = h.window->presenter().state();
    QCOMPARE(Text(state.modelCombo.SelectedText()), QString("Drift Pro 80A"));
    QCOMPARE(Text(state.firmwareCombo.SelectedText()), QString("Tempest60A_V1_1"));
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));

    h.Click(veltaro::kSelectButton);
    QCOMPARE(Text(state.modelLabel.text), QString("Drift Pro 80A"));
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));  // the model's firmware list among the rest
  }

  // A refusal's box comes once the click that raised it has returned, with
  // the text, caption and icon of the presenter's box, while timer 1 goes
  // on.
  void refusalBoxComesAfterTheClick() {
    Harness& h = *harness;
    h.adapter.Attach(sim::MakeSampleEsc());
    h.Click(veltaro::kEscRadio);  // not identified
    bool tickingAtBox = false;
    std::optional<veltaro::MessageBoxState> stateAtBox;
    h.whileBoxOpen = [&](const CapturedMessage&) {
      tickingAtBox = h.window->TimerRunning(veltaro::kPollTimerId);
      stateAtBox = h.window->presenter().state().box;
    };
    const std::size_t writesBefore = h.adapter.writes().size();
    QWidget* update = h.window->Item(veltaro::kUpdateButton);
    QTest::mouseClick(update, Qt::LeftButton, {}, update->rect().center());
    QVERIFY(h.window->presenter().state().box.has_value());
    QCOMPARE(h.messages.size(), std::size_t{0});  // not from inside the click
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);

    QCOMPARE(h.messages.size(), std::size_t{1});
    QVERIFY(stateAtBox.has_value());
    QCOMPARE(h.messages[0].text, Text(stateAtBox->text));
    QCOMPARE(h.messages[0].caption, Text(stateAtBox->caption));
    QCOMPARE(h.messages[0].icon, MessageIcon::kError);
    QVERIFY(tickingAtBox);
    QVERIFY(!h.window->presenter().state().box);  // closed with the box
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
    QCOMPARE(h.adapter.writes().size(), writesBefore);
  }

  // A refusal in the window's real box: shown once from its own loop, with
  // the error icon, and closing it lets the window go on.
  void refusalShowsOneRealBox() {
    Harness& h = *harness;
    h.window->SetMessagePresenter({});
    veltaro::test::RealBoxes boxes;
    h.Click(veltaro::kEscRadio);
    h.Click(veltaro::kUpdateButton);  // no device
    QTRY_COMPARE(boxes.shown.size(), std::size_t{1});
    QTRY_VERIFY(!h.window->presenter().state().box);
    QCoreApplication::processEvents();

    QCOMPARE(boxes.shown.size(), std::size_t{1});
    QCOMPARE(boxes.shown[0].text, QString("ESC Connection Error!"));
    QCOMPARE(boxes.shown[0].caption, QString("Veltaro Racing PC Link"));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
  }

  // A whole upload through the window: the job runs on its own thread, and
  // every progress report reaches the status line on the window's thread
  // while timer 1 is stopped; afterwards timer 1 runs again and the next
  // tick's state is drawn.
  void uploadReportsAreDrawnOnTheWindowsThread() {
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_2"));
    const unsigned statusWrites = h.window->presenter().state().statusLine.writes;
    h.statusTexts->texts.clear();
    int shownWhileTicking = 0;
    int shownOffWindowThread = 0;
    h.statusTexts->onShown = [&](const QString&) {
      if (h.window->TimerRunning(veltaro::kPollTimerId)) ++shownWhileTicking;
      if (QThread::currentThread() != h.window->thread()) ++shownOffWindowThread;
    };
    h.Click(veltaro::kUpdateButton);
    QVERIFY(h.window->workerBusy() || h.window->presenter().uploadRunning());
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
    h.statusTexts->onShown = nullptr;

    QCOMPARE(h.messages.size(), std::size_t{0});
    const veltaro::ShownText& status = h.window->presenter().state().statusLine;
    QVERIFY(status.writes - statusWrites > 3);  // progress texts and the completion text
    QCOMPARE(h.statusTexts->texts.size(), static_cast<qsizetype>(status.writes - statusWrites));
    QCOMPARE(h.statusTexts->texts.back(), QString("ESC Firmware Save complete"));
    QCOMPARE(shownWhileTicking, 0);
    QCOMPARE(shownOffWindowThread, 0);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));

    h.Tick();  // the device is identified again
    QCOMPARE(h.adapter.device()->firmwareUpdates(), 1);
    QVERIFY2(Undrawn(h).isEmpty(), qPrintable(Undrawn(h)));
  }

  // An upload that fails: its box comes while timer 1 is stopped and the
  // upload still waits on it; timer 1 runs again once it was closed.
  void failureBoxComesWithPollingStopped() {
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_1"));
    h.adapter.device()->faults.replies = {sim::IgnoreCommand(veltaro::cmd::kEscOpening[1].command)};

    bool tickingAtBox = true;
    bool runningAtBox = false;
    h.whileBoxOpen = [&](const CapturedMessage&) {
      tickingAtBox = h.window->TimerRunning(veltaro::kPollTimerId);
      runningAtBox = h.window->presenter().uploadRunning();
    };
    h.Click(veltaro::kUpdateButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
    h.whileBoxOpen = nullptr;

    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(h.messages[0].text, QString("Update Error: TX=0x39, TX Timeover!"));
    QCOMPARE(h.messages[0].icon, MessageIcon::kNone);
    QVERIFY(!tickingAtBox);
    QVERIFY(runningAtBox);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
  }

  // Closing the window while the worker waits on a message box: the window
  // stays until the box is closed and the worker has ended, then ends its
  // modal run.
  void closeDuringUpload() {
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_2"));
    h.adapter.device()->faults.replies = {sim::IgnoreCommand(veltaro::cmd::kEscOpening[1].command)};

    bool visibleAfterClose = false;
    bool visibleAfterEscape = false;
    h.whileBoxOpen = [&](const CapturedMessage&) {
      h.window->close();
      visibleAfterClose = h.window->isVisible();
      QTest::keyClick(h.window.get(), Qt::Key_Escape);
      visibleAfterEscape = h.window->isVisible();
    };
    QTimer::singleShot(0, h.window.get(), [&] { h.Click(veltaro::kUpdateButton); });
    // Only a safety net: a window that never ends its run fails here
    // instead of hanging the suite.
    bool forced = false;
    QTimer::singleShot(kWorkerWaitMs, h.window.get(), [&] {
      forced = true;
      h.window->done(QDialog::Accepted);
    });
    const int result = h.window->exec();

    QVERIFY(!forced);
    QCOMPARE(result, static_cast<int>(QDialog::Rejected));
    QCOMPARE(h.messages.size(), std::size_t{1});
    QVERIFY(visibleAfterClose);
    QVERIFY(visibleAfterEscape);
    QVERIFY(!h.window->isVisible());
    QVERIFY(h.UploadEnded());
    QVERIFY(!h.window->workerBusy());  // the job's thread ended before the run did
    QVERIFY(!h.window->TimerRunning(veltaro::kPollTimerId));
  }

  // A catalogue whose lookups fail during the identification, and timer 1
  // expiring again and again while its box is up, as a toolkit's modal box
  // loop delivers them: one box, shown after the tick; the ticks under it
  // do nothing, and the lamps do not turn green before the box is closed.
  void ticksUnderABoxDoNothing() {
    harness.reset();  // this case starts its own window
    veltaro::testing::ScratchDir scratch;
    QVERIFY(veltaro::testing::WriteWithShell(scratch.DatabasePath(), "failing-key",
                                             veltaro::testing::CatalogWithAFailingRow()));
    veltaro::testing::EnvGuard key(veltaro::kCatalogKeyVariable, std::string("failing-key"));
    Harness h(scratch.ExeDir());
    QString why;
    QVERIFY2(h.Start(why), qPrintable(why));
    h.adapter.Attach(sim::MakeSampleEsc());
    h.Click(veltaro::kEscRadio);
    QTRY_COMPARE(h.messages.size(), std::size_t{1});  // the model list's box

    bool greenUnderBox = false;
    std::size_t writesUnderBox = 0;
    h.whileBoxOpen = [&](const CapturedMessage&) {
      const std::size_t writes = h.adapter.writes().size();
      for (int tick = 0; tick < 4; ++tick) h.Tick();
      writesUnderBox += h.adapter.writes().size() - writes;
      greenUnderBox = greenUnderBox || h.LampPicture(veltaro::kDeviceLight) == kGreen;
    };
    h.Tick();  // the port opens
    h.Tick();  // identified; the lookups fail
    QTRY_COMPARE(h.messages.size(), std::size_t{2});
    QCOMPARE(h.messages[1].text, QString("Failed to open the database!"));
    QCOMPARE(h.messages[1].caption, QString("Error"));
    QCOMPARE(h.messages[1].icon, MessageIcon::kError);
    QVERIFY(!greenUnderBox);
    QCOMPARE(writesUnderBox, std::size_t{0});
    // Closed: the device shows as unknown, and stays identified.
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kGreen);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Unknown Version"));
    for (int tick = 0; tick < 5; ++tick) h.Tick();
    QCoreApplication::processEvents();
    QCOMPARE(h.messages.size(), std::size_t{2});
  }

 private:
  std::unique_ptr<Harness> harness;
};

}  // namespace

std::unique_ptr<QObject> MakeWindowFlowTest() { return std::make_unique<WindowFlowTest>(); }

#include "window_flow_test.moc"
