// The operator's road through the real window, over the simulated adapter
// on the virtual clock: choosing a device kind, plugging in, identification,
// a link that drops, SELECT, UPDATE with its worker thread, whole uploads
// with their progress, an upload failure, and closing the window while an
// upload waits on its message box.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

#include "ui/dialog_view.h"
#include "controller/link_controller.h"
#include "link/device_commands.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"
#include "sim/device_models.h"
#include "sim/sample_devices.h"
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
  int kind;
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
      {veltaro::kEscRadio, veltaro::kBoxRadio, veltaro::kKindEsc, SampleEsc,
       "Please Connect to Program Box + ESC", "Please Select ESC Firmware",
       {"Tempest 60A", "Tempest 120A", "Drift Pro 80A", "Drift Pro 160A", "Crawler's 30A"},
       "Tempest 60A",
       {"Tempest60A_V1_0", "Tempest60A_V1_1", "Tempest60A_V1_2", "Tempest60A_V1_3_Beta"},
       "Tempest60A_V1_0", "V1.0", "Tempest60A_V1_2", "V1.2", Text(u"ESC Firmware Save \u2026. "),
       "ESC Firmware Save complete", "ESC Connection Error!",
       "Please select a ESC firmware version!"},
      {veltaro::kBoxRadio, veltaro::kEscRadio, veltaro::kKindBox, SampleBox,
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

// Devices whose version bytes the catalogue knows only in part, or not at all.
enum class PartlyKnown { kEscFirmwareOnly, kEscUnknown, kEscAsBoxModel, kBoxUnknown };

std::unique_ptr<sim::Device> MakePartlyKnown(PartlyKnown which) {
  const sim::VersionBytes unknown = {0x11, 0x22, 0x33, 0x44};
  const sim::VersionBytes boxModelHardware = {0x50, 0x42, 0x01, 0x00};  // "Program Box"
  switch (which) {
    case PartlyKnown::kEscFirmwareOnly:
      return std::make_unique<sim::EscModel>(unknown, sim::kSampleEscSoftware);
    case PartlyKnown::kEscUnknown:
      return std::make_unique<sim::EscModel>(unknown, unknown);
    case PartlyKnown::kEscAsBoxModel:
      return std::make_unique<sim::EscModel>(boxModelHardware, unknown);
    case PartlyKnown::kBoxUnknown:
      break;
  }
  return std::make_unique<sim::BoxModel>(
      std::array<std::uint8_t, 7>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00});
}

// What happens to an identified link before the next tick.
enum class LinkEvent { kUnplug, kEchoLost, kDeviceSilent };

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
    QCOMPARE(h.window->controller().deviceKind.load(), c.kind);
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
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageClosed);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kRed);

    h.adapter.Plug();
    h.Tick();  // the port opens
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageOpen);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kGreen);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kRed);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), c.connectText);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), QStringList());

    h.Tick();  // the probe is answered and the device identified
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageIdentified);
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
    QTest::newRow("other kind") << veltaro::kBoxRadio << veltaro::kKindBox
                                << "Please Connect to Program Box";
    QTest::newRow("same kind again") << veltaro::kEscRadio << veltaro::kKindEsc
                                     << "Please Connect to Program Box + ESC";
  }
  void radioClickStartsOver() {
    QFETCH(int, radio);
    QFETCH(int, kind);
    QFETCH(QString, status);
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageIdentified);
    QVERIFY(h.adapter.portOpen());

    h.Click(radio);
    QCOMPARE(h.window->controller().deviceKind.load(), kind);
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageClosed);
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
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageOpen);
  }

  // What stage 2 shows for devices the catalogue knows in part or not at all.
  void identifiedDisplay_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("device");  // a PartlyKnown
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("firmwareEntries");
    QTest::addColumn<QString>("firmwareSelected");
    QTest::addColumn<QString>("firmwareName");
    QTest::addColumn<QString>("status");
    QTest::newRow("known by its firmware only")
        << veltaro::kEscRadio << int(PartlyKnown::kEscFirmwareOnly) << "Tempest 60A" << 4
        << "Tempest60A_V1_0" << "V1.0" << "Please Select ESC Firmware";
    QTest::newRow("ESC not in the catalogue")
        << veltaro::kEscRadio << int(PartlyKnown::kEscUnknown) << "" << 0 << "" << "Unknown Version"
        << "Please Select ESC Firmware";
    QTest::newRow("ESC reporting a Program Box model")
        << veltaro::kEscRadio << int(PartlyKnown::kEscAsBoxModel) << "" << 0 << ""
        << "Unknown Version" << "Please Select ESC Firmware";
    QTest::newRow("Program Box not in the catalogue")
        << veltaro::kBoxRadio << int(PartlyKnown::kBoxUnknown) << "" << 0 << ""
        << "Unknown Version" << "Please Select Program Box Firmware";
  }
  void identifiedDisplay() {
    QFETCH(int, radio);
    QFETCH(int, device);
    QFETCH(QString, model);
    QFETCH(int, firmwareEntries);
    QFETCH(QString, firmwareSelected);
    QFETCH(QString, firmwareName);
    QFETCH(QString, status);
    Harness& h = *harness;
    h.adapter.Attach(MakePartlyKnown(static_cast<PartlyKnown>(device)));
    h.Click(radio);
    h.Tick();
    h.Tick();
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageIdentified);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kGreen);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kGreen);
    QCOMPARE(h.SelectedEntry(veltaro::kModelCombo), model);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), model.isEmpty() ? QString("None Selected") : model);
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo).size(), firmwareEntries);
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), firmwareSelected);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), firmwareName);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), status);
  }

  // An identified ESC and what happens to the link on the next tick.
  void linkAfterIdentification_data() {
    QTest::addColumn<int>("event");  // a LinkEvent
    QTest::addColumn<bool>("drops");
    QTest::newRow("adapter unplugged") << int(LinkEvent::kUnplug) << true;
    QTest::newRow("echo lost") << int(LinkEvent::kEchoLost) << true;
    QTest::newRow("device silent, echo back") << int(LinkEvent::kDeviceSilent) << false;
  }
  void linkAfterIdentification() {
    QFETCH(int, event);
    QFETCH(bool, drops);
    Harness& h = *harness;
    h.IdentifySampleEsc();
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageIdentified);

    switch (static_cast<LinkEvent>(event)) {
      case LinkEvent::kUnplug:
        h.adapter.Unplug();
        break;
      case LinkEvent::kEchoLost: {
        sim::EchoFault dead;
        dead.kind = sim::EchoFault::Kind::kMissing;
        h.adapter.SetEchoFault(dead);
        break;
      }
      case LinkEvent::kDeviceSilent:
        h.adapter.device()->faults.replies = {sim::IgnoreCommand(veltaro::cmd::kEscProbe)};
        break;
    }
    h.Tick();
    if (!drops) {
      QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageIdentified);
      QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kGreen);
      QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("Tempest 60A"));
      QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("Please Select ESC Firmware"));
      return;
    }
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageClosed);
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kRed);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kRed);
    QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("Please Connect to Program Box + ESC"));
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.SelectedEntry(veltaro::kModelCombo), QString());
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), QStringList());
    QCOMPARE(h.ComboEntries(veltaro::kModelCombo).size(), 5);  // the models stay listed
  }

  // SELECT without a device: nothing without a model; with one, its
  // firmware, preselecting the file the last identified device ran.
  void selectWithoutDevice() {
    Harness& h = *harness;
    h.adapter.Attach(sim::MakeSampleEsc());
    h.adapter.Unplug();
    h.Click(veltaro::kEscRadio);
    const QStringList before = h.statusTexts->texts;

    h.Click(veltaro::kSelectButton);  // no model picked
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo), QStringList());

    QVERIFY(h.Pick(veltaro::kModelCombo, "Crawler's 30A"));
    h.Click(veltaro::kSelectButton);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("Crawler's 30A"));
    QCOMPARE(h.ComboEntries(veltaro::kFirmwareCombo),
             (QStringList{"Crawlers30A_V1_0", "Crawlers30A_V1_1", "Crawlers30A_V1_2"}));
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), QString());  // nothing identified yet
    // Neither the lamps, the status line nor the link are touched.
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), kRed);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), kRed);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.statusTexts->texts, before);
    QCOMPARE(h.backend.openCalls, 0);

    // Identified once, then gone: the running file is still remembered.
    h.adapter.Plug();
    h.Tick();
    h.Tick();
    h.adapter.Unplug();
    h.Tick();
    QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageClosed);
    QVERIFY(h.Pick(veltaro::kModelCombo, "Tempest 60A"));
    h.Click(veltaro::kSelectButton);
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("Tempest 60A"));
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), QString("Tempest60A_V1_0"));
    QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("Please Connect to Program Box + ESC"));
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

  void updateWithoutKindEndsSilently() {
    Harness& h = *harness;
    for (int press = 1; press <= 2; ++press) {
      h.Click(veltaro::kUpdateButton);
      QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
      QCOMPARE(h.window->workersEnded.load(), press);  // each press ran a worker
    }
    QCOMPARE(h.messages.size(), std::size_t{0});
    QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("Please Select a Device"));
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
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
      QCOMPARE(h.window->controller().linkStage.load(), veltaro::kStageIdentified);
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
    QCOMPARE(h.window->controller().refreshPending.load(), 0);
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
    QCOMPARE(h.window->controller().refreshPending.load(), 1);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), c.runningName);  // until the next tick

    h.Tick();  // the device is identified again
    QCOMPARE(h.adapter.device()->firmwareUpdates(), 1);
    QCOMPARE(h.window->controller().refreshPending.load(), 0);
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
      runningAtBox = h.window->controller().uploadRunning();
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
    QCOMPARE(h.window->workersEnded.load(), 1);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));
    QCOMPARE(h.window->controller().refreshPending.load(), 1);

    h.Tick();  // identified again, still the old firmware
    QCOMPARE(h.window->controller().refreshPending.load(), 0);
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("V1.0"));
    QCOMPARE(h.SelectedEntry(veltaro::kFirmwareCombo), QString("Tempest60A_V1_0"));

    h.adapter.device()->faults.replies.clear();
    QVERIFY(h.Pick(veltaro::kFirmwareCombo, "Tempest60A_V1_1"));
    h.Click(veltaro::kUpdateButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.UploadEnded(), kWorkerWaitMs);
    QCOMPARE(h.window->workersEnded.load(), 2);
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
    QVERIFY(h.UploadEnded());  // the worker was joined before the run ended
    QCOMPARE(h.window->workersEnded.load(), 1);
    QVERIFY(!h.window->TimerRunning(veltaro::kPollTimerId));
  }

 private:
  std::unique_ptr<Harness> harness;
};

}  // namespace

std::unique_ptr<QObject> MakeWindowFlowTest() { return std::make_unique<WindowFlowTest>(); }

#include "window_flow_test.moc"
