// The real window over the simulated adapter on the virtual clock, for what
// only the toolkit shows: clicks and picks reaching the presenter, the state
// drawn into the controls (lamp pictures, label texts written as hide, set,
// show, lists, radio checks), boxes shown after the intent that raised them,
// the upload's reports drawn on the window's thread while its job runs on
// another, and closing the window while an upload waits on its box. The
// window's logic itself is tested once, in tests/presenter.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

#include "link/device_commands.h"
#include "core/supervision_timing.h"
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
constexpr int kRed = veltaro::kBitmapLampRed;
// Generous: the worker runs on the virtual clock and ends in far less.
constexpr int kWorkerWaitMs = 20000;

QString Text(const char16_t* text) { return QString::fromStdU16String(text); }

using DeviceMaker = std::unique_ptr<sim::Device> (*)();

std::unique_ptr<sim::Device> SampleEsc() { return sim::MakeSampleEsc(); }
std::unique_ptr<sim::Device> SampleBox() { return sim::MakeSampleBox(); }

// What the window shows for one device kind along the road.
struct KindCase {
  int radio;
  int otherRadio;
  veltaro::DeviceKind kind;
  DeviceMaker makeDevice;
  QString connectText;
  QString selectText;
  QStringList models;  // the kind's enabled models, in catalogue order
  QString model;
  QStringList firmwareFiles;
  QString runningFile;
  QString runningName;
  QString newFile;
  QString newName;
  QString progressPrefix;
  QString completeText;
  QString connectionError;
  QString selectFirmwareError;
};

const KindCase& Kind(int row) {
  static const KindCase kinds[] = {
      {veltaro::kEscRadio, veltaro::kBoxRadio, veltaro::DeviceKind::kEsc, SampleEsc,
       "Please Connect to Program Box + ESC", "Please Select ESC Firmware",
       {"Tempest 60A", "Tempest 120A", "Drift Pro 80A", "Drift Pro 160A", "Crawler's 30A"},
       "Tempest 60A",
       {"Tempest60A_V1_0", "Tempest60A_V1_1", "Tempest60A_V1_2", "Tempest60A_V1_3_Beta"},
       "Tempest60A_V1_0", "V1.0", "Tempest60A_V1_2", "V1.2", Text(u"ESC Firmware Save \u2026. "),
       "ESC Firmware Save complete", "ESC Connection Error!",
       "Please select a ESC firmware version!"},
      {veltaro::kBoxRadio, veltaro::kEscRadio, veltaro::DeviceKind::kBox, SampleBox,
       "Please Connect to Program Box", "Please Select Program Box Firmware",
       {"Program Box", "Program Box II"}, "Program Box",
       {"ProgramBox_V2_2", "ProgramBox_V2_3", "ProgramBox_V2_4", "ProgramBox_V3_0"},
       "ProgramBox_V2_3", "V2.3", "ProgramBox_V3_0", "V3.0",
       Text(u"Program Box Firmware Save \u2026. "), "Program Box Firmware Save complete",
       "Program Box Connection Error!", "Please select a Program Box firmware version!"},
  };
  return kinds[row];
}

void AddKindRows() {
  QTest::addColumn<int>("row");
  QTest::newRow("ESC") << 0;
  QTest::newRow("Program Box") << 1;
}

// Empty when `texts` climbs through progress texts of `prefix` (each a
// higher percentage, none 0, the last 100) and ends with `complete`; else
// what is wrong.
QString ProgressProblem(const QStringList& texts, const QString& prefix, const QString& complete) {
  if (texts.size() < 3) return "too few texts: " + texts.join(" | ");
  if (texts.back() != complete) return "last text: " + texts.back();
  int last = 0;
  for (int i = 0; i + 1 < texts.size(); ++i) {
    const QString& text = texts[i];
    if (!text.startsWith(prefix) || !text.endsWith('%')) return "not a progress text: " + text;
    bool ok = false;
    const int percent = text.mid(prefix.size(), text.size() - prefix.size() - 1).toInt(&ok);
    if (!ok || percent <= last || percent > 100) return "out of order: " + text;
    last = percent;
  }
  return last == 100 ? QString() : "no 100%: " + texts.join(" | ");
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

  // Choose the kind with the adapter out, plug it in, and let the device
  // answer: the display follows each stage.
  void roadToIdentification_data() { AddKindRows(); }
  void roadToIdentification() {
    QFETCH(int, row);
    const KindCase& c = Kind(row);
    Harness& h = *harness;
    h.adapter.Unplug();
    h.adapter.Attach(c.makeDevice());

    h.Click(c.radio);
    auto* radio = qobject_cast<veltaro::CxSkinButton*>(h.window->Item(c.radio));
    auto* other = qobject_cast<veltaro::CxSkinButton*>(h.window->Item(c.otherRadio));
    QCOMPARE(radio->GetCheck(), 1);
    QCOMPARE(other->GetCheck(), 0);
    QCOMPARE(h.window->session().deviceKind(), c.kind);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kRed);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kRed);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), c.connectText);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.ComboEntries(veltaro::kModelCombo), c.models);
    QCOMPARE(h.SelectedEntry(veltaro::kModelCombo), QString());
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), QStringList());
    // The same window texts for both kinds.
    QCOMPARE(h.Combo(veltaro::kModelCombo)->windowTitle(), QString("Select ESC Model"));
    QCOMPARE(h.Combo(veltaro::kFirmwareCombo)->windowTitle(), QString("Select ESC Firmware"));

    h.Tick();  // no adapter: nothing to open
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kClosed);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kRed);

    h.adapter.Plug();
    h.Tick();  // the port opens
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kOpen);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kGreen);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kRed);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), c.connectText);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), QStringList());

    h.Tick();  // the probe is answered and the device identified
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kIdentified);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kGreen);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kGreen);
    QCOMPARE(h.SelectedEntry(veltaro::kModelCombo), c.model);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), c.model);
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), c.firmwareFiles);
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), c.runningFile);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), c.runningName);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), c.selectText);

    h.Tick();  // identified and answering: nothing changes
    // Each change of the status line was one hide, set, show.
    QCOMPARE(h.statusTexts->texts, (QStringList{c.connectText, c.connectText, c.selectText}));
  }

  // The other radio, or the same one again, starts over from a closed port.
  void radioClickStartsOver_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("other kind") << veltaro::kBoxRadio << static_cast<int>(veltaro::DeviceKind::kBox)
                                << "Please Connect to Program Box";
    QTest::newRow("same kind again") << veltaro::kEscRadio << static_cast<int>(veltaro::DeviceKind::kEsc)
                                     << "Please Connect to Program Box + ESC";
  }
  void radioClickStartsOver() {
    QFETCH(int, radio);
    QFETCH(int, kind);
    QFETCH(QString, status);
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kIdentified);
    QVERIFY(h.adapter.portOpen());

    h.Click(radio);
    QCOMPARE(static_cast<int>(h.window->session().deviceKind()), kind);
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kClosed);
    QVERIFY(!h.adapter.portOpen());
    const bool esc = radio == veltaro::kEscRadio;
    QCOMPARE(qobject_cast<veltaro::CxSkinButton*>(h.window->Item(veltaro::kEscRadio))->GetCheck(),
             esc ? 1 : 0);
    QCOMPARE(qobject_cast<veltaro::CxSkinButton*>(h.window->Item(veltaro::kBoxRadio))->GetCheck(),
             esc ? 0 : 1);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kRed);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kRed);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), status);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.SelectedEntry(veltaro::kModelCombo), QString());
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), QStringList());
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));

    h.Tick();  // the next tick opens the port again
    QVERIFY(h.adapter.portOpen());
    QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kOpen);
  }

  // Picking entries in the selectors changes nothing until SELECT.
  void pickingWithoutSelectChangesNothing() {
    Harness& h = *harness;
    h.IdentifySampleEsc();
    const QStringList firmware = h.ComboEntries(veltaro::kFirmwareCombo);

    QVERIFY(h.Pick(veltaro::kModelCombo, "Drift Pro 80A"));
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_1"));
    QCoreApplication::processEvents();
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("Tempest 60A"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("V1.0"));
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), firmware);
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), QString("Tempest60A_V1_1"));

    h.Click(veltaro::kSelectButton);  // now the picked model counts
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("Drift Pro 80A"));
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo),
             (QStringList{"DriftPro80A_V2_0", "DriftPro80A_V2_1", "DriftPro80A_V2_2_Beta"}));
  }

  // UPDATE refused before the link is touched: a box with the error icon,
  // and polling never stops.
  void updateRefused_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("identified");
    QTest::newRow("ESC not identified") << 0 << false;
    QTest::newRow("ESC, no firmware selected") << 0 << true;
    QTest::newRow("Program Box not identified") << 1 << false;
    QTest::newRow("Program Box, no firmware selected") << 1 << true;
  }
  void updateRefused() {
    QFETCH(int, row);
    QFETCH(bool, identified);
    const KindCase& c = Kind(row);
    Harness& h = *harness;
    h.adapter.Attach(c.makeDevice());
    h.Click(c.radio);
    if (identified) {
      h.Tick();
      h.Tick();
      QCOMPARE(h.window->session().linkStage(), veltaro::LinkStage::kIdentified);
      h.Combo(veltaro::kFirmwareCombo)->setCurrentIndex(-1);
    }
    bool tickingAtBox = false;
    h.whileBoxOpen = [&](const CapturedMessage&) {
      tickingAtBox = h.window->TimerRunning(veltaro::kPollTimerId);
    };
    const std::size_t writesBefore = h.adapter.writes().size();
    h.Click(veltaro::kUpdateButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);

    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(h.messages[0].text, identified ? c.selectFirmwareError : c.connectionError);
    QCOMPARE(h.messages[0].caption, QString("Veltaro Racing PC Link"));
    QCOMPARE(h.messages[0].icon, MessageIcon::kError);
    QVERIFY(tickingAtBox);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
    QCOMPARE(h.adapter.writes().size(), writesBefore);
    QCOMPARE(h.window->session().refreshPending(), false);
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
    QCOMPARE(boxes.shown[0].text, Kind(0).connectionError);
    QCOMPARE(boxes.shown[0].caption, QString("Veltaro Racing PC Link"));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
  }

  // A whole upload through the window: progress climbing in the status line
  // while polling is stopped, then the new firmware named after the next tick.
  void wholeUpload_data() { AddKindRows(); }
  void wholeUpload() {
    QFETCH(int, row);
    const KindCase& c = Kind(row);
    Harness& h = *harness;
    h.adapter.Attach(c.makeDevice());
    h.Click(c.radio);
    h.Tick();
    h.Tick();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, c.newFile));

    h.statusTexts->texts.clear();
    int shownWhileTicking = 0;
    int shownOffWindowThread = 0;
    h.statusTexts->onShown = [&](const QString&) {
      if (h.window->TimerRunning(veltaro::kPollTimerId)) ++shownWhileTicking;
      if (QThread::currentThread() != h.window->thread()) ++shownOffWindowThread;
    };
    h.Click(veltaro::kUpdateButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
    h.statusTexts->onShown = nullptr;

    QCOMPARE(h.messages.size(), std::size_t{0});
    const QString problem = ProgressProblem(h.statusTexts->texts, c.progressPrefix, c.completeText);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(shownWhileTicking, 0);
    QCOMPARE(shownOffWindowThread, 0);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
    QCOMPARE(h.window->session().refreshPending(), true);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), c.runningName);  // until the next tick

    h.Tick();  // the device is identified again
    QCOMPARE(h.adapter.device()->firmwareUpdates(), 1);
    QCOMPARE(h.window->session().refreshPending(), false);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), c.newName);
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), c.newFile);
    QCOMPARE(h.SelectedEntry(veltaro::kModelCombo), c.model);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), c.selectText);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kGreen);
  }

  // An upload that fails in its opening sequence: the box comes while the
  // poll is stopped, UPDATE is ignored meanwhile, polling resumes after OK,
  // and the next UPDATE starts a new upload.
  void uploadFailureAndUpdateAgain() {
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_1"));
    h.adapter.device()->faults.replies = {sim::IgnoreCommand(veltaro::cmd::kEscOpening[1].command)};

    bool tickingAtBox = true;
    bool runningAtBox = false;
    h.whileBoxOpen = [&](const CapturedMessage&) {
      tickingAtBox = h.window->TimerRunning(veltaro::kPollTimerId);
      runningAtBox = h.window->presenter().uploadRunning();
      h.Click(veltaro::kUpdateButton);  // ignored: the upload waits on this box
      h.Click(veltaro::kUpdateButton);
      h.Tick();                         // and ticks keep off the link
    };
    h.Click(veltaro::kUpdateButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
    h.whileBoxOpen = nullptr;

    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(h.messages[0].text, QString("Update Error: TX=0x39, TX Timeover!"));
    QCOMPARE(h.messages[0].caption, QString("Veltaro Racing PC Link"));
    QCOMPARE(h.messages[0].icon, MessageIcon::kNone);
    QVERIFY(!tickingAtBox);
    QVERIFY(runningAtBox);
    QCOMPARE(h.adapter.device()->firmwareUpdates(), 0);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
    QCOMPARE(h.window->session().refreshPending(), true);

    h.Tick();  // identified again, still the old firmware
    QCOMPARE(h.window->session().refreshPending(), false);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("V1.0"));
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), QString("Tempest60A_V1_0"));

    h.adapter.device()->faults.replies.clear();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_1"));
    h.Click(veltaro::kUpdateButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
    QCOMPARE(h.adapter.device()->firmwareUpdates(), 1);
    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("ESC Firmware Save complete"));
    h.Tick();
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("V1.1"));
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
