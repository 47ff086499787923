// The main window as it comes up: its size, the place, font and colours of
// every control, the texts and lamps after start, tab order and dialog
// groups; the start without a usable catalogue; the about box and the
// feed item beside it.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "app/about_dialog.h"
#include "ui/poll_timer.h"
#include "ui/resource_ids.h"
#include "resources/resource_table.h"
#include "tests/gui/test_suites.h"
#include "tests/gui/test_window.h"
#include "veltaro_version.h"
#include "widgets/dialog_controls.h"
#include "widgets/skin_button.h"

namespace {

using veltaro::FeedAnswer;
using veltaro::MessageIcon;

// A feed item's client that answers from memory and notes the thread it
// was asked on: the first check finds a newer set, the install fails.
class ScriptedFeed final : public veltaro::FeedClient {
 public:
  FeedAnswer Check(const std::function<bool()>&) override {
    ++checks;
    askedOn = std::this_thread::get_id();
    return {FeedAnswer::Kind::kNewer, u"A newer list. Install it?", {}};
  }
  FeedAnswer Install(const std::function<bool(int)>& progress) override {
    ++installs;
    progress(50);
    return {FeedAnswer::Kind::kFault, u"It could not be installed.", {}};
  }
  void NowInUse(const std::filesystem::path&) override {}
  std::atomic<int> checks{0};
  std::atomic<int> installs{0};
  std::thread::id askedOn;
};
using veltaro::test::Harness;

// Columns of ink (pixels darker than mid-grey) in a picture: first and last.
struct InkColumns {
  int first = -1;
  int last = -1;
};

InkColumns FindInk(const QImage& picture) {
  InkColumns ink;
  for (int x = 0; x < picture.width(); ++x) {
    for (int y = 0; y < picture.height(); ++y) {
      if (qGray(picture.pixel(x, y)) < 128) {
        if (ink.first < 0) ink.first = x;
        ink.last = x;
        break;
      }
    }
  }
  return ink;
}

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    harness = std::make_unique<Harness>();
    QString why;
    QVERIFY2(harness->Start(why), qPrintable(why));
  }
  void cleanup() { harness.reset(); }

  void clientAreaIsTheBackgroundAndFixed() {
    auto& window = *harness->window;
    QCOMPARE(window.windowTitle(), QString("Veltaro Racing PC Link"));
    QCOMPARE(window.size(), QSize(833, 462));
    QCOMPARE(window.minimumSize(), QSize(833, 462));
    QCOMPARE(window.maximumSize(), QSize(833, 462));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!window.windowIcon().isNull());

    // The background shows once, from the top-left corner.
    const QImage shown = window.grab().toImage();
    const QImage background = veltaro::LoadBitmap(veltaro::kBitmapBackground);
    for (const QPoint at : {QPoint(0, 0), QPoint(600, 20), QPoint(832, 461), QPoint(300, 200)}) {
      QCOMPARE(QColor(shown.pixel(at)), QColor(background.pixel(at)));
    }
  }

  void controlGeometry_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("placed");
    // A height of 0: a selector, whose height follows its font.
    QTest::newRow("escRadio") << veltaro::kEscRadio << QRect(33, 56, 155, 38);
    QTest::newRow("boxRadio") << veltaro::kBoxRadio << QRect(33, 92, 155, 35);
    QTest::newRow("adapterLight") << veltaro::kAdapterLight << QRect(32, 170, 32, 33);
    QTest::newRow("deviceLight") << veltaro::kDeviceLight << QRect(32, 204, 32, 32);
    QTest::newRow("versionLabel") << veltaro::kVersionLabel << QRect(754, 33, 54, 18);
    QTest::newRow("modelLabel") << veltaro::kModelLabel << QRect(40, 282, 140, 18);
    QTest::newRow("firmwareLabel") << veltaro::kFirmwareLabel << QRect(40, 348, 140, 18);
    QTest::newRow("statusLine") << veltaro::kStatusLine << QRect(42, 395, 750, 36);
    QTest::newRow("modelCombo") << veltaro::kModelCombo << QRect(192, 279, 217, 0);
    QTest::newRow("firmwareCombo") << veltaro::kFirmwareCombo << QRect(192, 345, 217, 0);
    QTest::newRow("selectButton") << veltaro::kSelectButton << QRect(420, 275, 93, 33);
    QTest::newRow("updateButton") << veltaro::kUpdateButton << QRect(420, 340, 93, 33);
  }
  void controlGeometry() {
    QFETCH(int, id);
    QFETCH(QRect, placed);
    const QWidget* control = harness->window->Item(id);
    QVERIFY(control);
    QVERIFY(control->isVisible());
    const QRect at = control->geometry();
    QCOMPARE(at.topLeft(), placed.topLeft());
    QCOMPARE(at.width(), placed.width());
    if (placed.height() > 0) {
      QCOMPARE(at.height(), placed.height());
    } else {
      // The selection field is high enough for its font, and the selector
      // stays inside its white box of the background (26 pixels high).
      QVERIFY2(at.height() >= QFontMetrics(control->font()).height(),
               qPrintable(QString::number(at.height())));
      QVERIFY2(at.height() <= 26, qPrintable(QString::number(at.height())));
    }
  }

  void controlFonts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("cellHeight");
    QTest::addColumn<int>("weight");
    const int medium = QFont::Medium;
    const int normal = QFont::Normal;
    QTest::newRow("versionLabel") << veltaro::kVersionLabel << 18 << medium;
    QTest::newRow("modelLabel") << veltaro::kModelLabel << 18 << medium;
    QTest::newRow("firmwareLabel") << veltaro::kFirmwareLabel << 18 << medium;
    QTest::newRow("statusLine") << veltaro::kStatusLine << 18 << medium;
    QTest::newRow("modelCombo") << veltaro::kModelCombo << 16 << normal;
    QTest::newRow("firmwareCombo") << veltaro::kFirmwareCombo << 16 << normal;
  }
  void controlFonts() {
    QFETCH(int, id);
    QFETCH(int, cellHeight);
    QFETCH(int, weight);
    const QFont font = harness->window->Item(id)->font();
    QCOMPARE(font.family(), QString("Arial"));
    // Asked for by cell height: ascent and descent together, in pixels.
    const QFontMetricsF metrics(font);
    QCOMPARE(qRound(metrics.ascent() + metrics.descent()), cellHeight);
    QCOMPARE(static_cast<int>(font.weight()), weight);
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
  }

  void labelsAreBlackOnWhite_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("versionLabel") << veltaro::kVersionLabel;
    QTest::newRow("modelLabel") << veltaro::kModelLabel;
    QTest::newRow("firmwareLabel") << veltaro::kFirmwareLabel;
    QTest::newRow("statusLine") << veltaro::kStatusLine;
  }
  void labelsAreBlackOnWhite() {
    QFETCH(int, id);
    QLabel* label = harness->Label(id);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(label->autoFillBackground());

    // Drawn: white where there is no text, and black ink of the text.
    const QImage drawn = label->grab().toImage();
    QCOMPARE(QColor(drawn.pixel(drawn.width() - 1, drawn.height() - 1)), QColor(Qt::white));
    QVERIFY2(FindInk(drawn).first >= 0, "no text drawn");
  }

  void displayAfterStart() {
    Harness& h = *harness;
    QCOMPARE(h.LabelText(veltaro::kVersionLabel), QString(VELTARO_VERSION));
    QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("Please Select a Device"));
    QCOMPARE(h.LabelText(veltaro::kModelLabel), QString("None Selected"));
    QCOMPARE(h.LabelText(veltaro::kFirmwareLabel), QString("Disconnected"));
    QCOMPARE(h.LampPicture(veltaro::kAdapterLight), veltaro::kBitmapLampRed);
    QCOMPARE(h.LampPicture(veltaro::kDeviceLight), veltaro::kBitmapLampRedSmall);
    // The reset after the layout's own window texts decides what they are.
    QCOMPARE(h.Combo(veltaro::kModelCombo)->windowTitle(), QString("Select ESC Model"));
    QCOMPARE(h.Combo(veltaro::kFirmwareCombo)->windowTitle(), QString("Select ESC Firmware"));
    QCOMPARE(h.Combo(veltaro::kModelCombo)->currentIndex(), -1);
    QCOMPARE(h.Combo(veltaro::kFirmwareCombo)->count(), 0);
    QVERIFY(h.window->TimerRunning(veltaro::kPollTimerId));

    // The version sits in the middle of its box.
    const InkColumns ink = FindInk(h.Label(veltaro::kVersionLabel)->grab().toImage());
    const int left = ink.first;
    const int right = h.Label(veltaro::kVersionLabel)->width() - 1 - ink.last;
    QVERIFY2(ink.first >= 0 && qAbs(left - right) <= 2,
             qPrintable(QString("margins %1 and %2").arg(left).arg(right)));

    // Both radios start unchecked.
    for (const int id : {veltaro::kEscRadio, veltaro::kBoxRadio}) {
      auto* radio = qobject_cast<veltaro::CxSkinButton*>(h.window->Item(id));
      QVERIFY(radio);
      QCOMPARE(radio->GetCheck(), 0);
    }
  }

  void tabOrderFollowsTheTemplate() {
    auto& window = *harness->window;
    // Every control, in the order the template lists them.
    const QList<int> templateOrder = {veltaro::kSelectButton, veltaro::kUpdateButton,
                                      veltaro::kVersionLabel, veltaro::kModelCombo,
                                      veltaro::kFirmwareCombo, veltaro::kStatusLine,
                                      veltaro::kAdapterLight, veltaro::kDeviceLight,
                                      veltaro::kEscRadio,     veltaro::kBoxRadio,
                                      veltaro::kModelLabel,   veltaro::kFirmwareLabel};
    QList<int> chain;
    QList<int> tabStops;
    QWidget* at = window.Item(veltaro::kSelectButton);
    do {
      const int id = veltaro::DialogId(at);
      if (id >= 0 && at->parentWidget() == &window) {
        chain.push_back(id);
        if (at->focusPolicy() & Qt::TabFocus) tabStops.push_back(id);
      }
      at = at->nextInFocusChain();
    } while (at != window.Item(veltaro::kSelectButton) && chain.size() <= templateOrder.size());
    QCOMPARE(chain, templateOrder);
    // The radios take no part in tabbing; the buttons and selectors do.
    QCOMPARE(tabStops, (QList<int>{veltaro::kSelectButton, veltaro::kUpdateButton,
                                   veltaro::kModelCombo, veltaro::kFirmwareCombo}));
  }

  void dialogGroups_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("walk");  // the group from `start` on, back to it
    QTest::newRow("escRadio") << veltaro::kEscRadio
                              << QList<int>{veltaro::kBoxRadio, veltaro::kStatusLine,
                                            veltaro::kAdapterLight, veltaro::kDeviceLight,
                                            veltaro::kEscRadio};
    QTest::newRow("boxRadio") << veltaro::kBoxRadio
                              << QList<int>{veltaro::kStatusLine, veltaro::kAdapterLight,
                                            veltaro::kDeviceLight, veltaro::kEscRadio,
                                            veltaro::kBoxRadio};
    QTest::newRow("selectButton") << veltaro::kSelectButton
                                  << QList<int>{veltaro::kUpdateButton, veltaro::kSelectButton};
    QTest::newRow("versionLabel") << veltaro::kVersionLabel
                                  << QList<int>{veltaro::kModelCombo, veltaro::kFirmwareCombo,
                                                veltaro::kVersionLabel};
    QTest::newRow("modelLabel") << veltaro::kModelLabel << QList<int>{veltaro::kModelLabel};
    QTest::newRow("firmwareLabel") << veltaro::kFirmwareLabel
                                   << QList<int>{veltaro::kFirmwareLabel};
  }
  void dialogGroups() {
    QFETCH(int, start);
    QFETCH(QList<int>, walk);
    auto& window = *harness->window;
    QList<int> seen;
    QWidget* at = window.Item(start);
    do {
      at = veltaro::GetNextDlgGroupItem(&window, at);
      QVERIFY(at);
      seen.push_back(veltaro::DialogId(at));
    } while (at != window.Item(start) && seen.size() <= walk.size());
    QCOMPARE(seen, walk);
  }

  // A catalogue that cannot be opened (which ones cannot, and their texts,
  // are the presenter's): the box comes before the layout, and closing it
  // ends the window's modal run before its loop runs.
  void startWithoutUsableCatalogue() {
    harness.reset();  // this case starts its own window
    const QString text = "Failed to open the database!";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("ProductData.db"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(4096, 'x')), qint64{4096});  // not a database
    file.close();

    Harness h((dir.path() + "/").toStdU16String());
    bool laidOutAtBox = true;
    bool tickingAtBox = true;
    h.whileBoxOpen = [&](const veltaro::test::CapturedMessage&) {
      laidOutAtBox = h.window->size() == QSize(833, 462);
      tickingAtBox = h.window->TimerRunning(veltaro::kPollTimerId);
    };
    // The modal run ends at once, before the window's own loop runs.
    bool loopRan = false;
    QTimer::singleShot(0, h.window.get(), [&] {
      loopRan = true;
      h.window->done(QDialog::Rejected);
    });
    QCOMPARE(h.window->DoModal(), static_cast<int>(QDialog::Accepted));
    QVERIFY(!loopRan);

    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(h.messages[0].text, text);
    QCOMPARE(h.messages[0].caption, QString("Error"));
    QCOMPARE(h.messages[0].icon, MessageIcon::kError);
    QVERIFY(!laidOutAtBox);
    QVERIFY(!tickingAtBox);
    // Nothing after the box: no layout, no timer, no tick.
    QVERIFY(!h.window->TimerRunning(veltaro::kPollTimerId));
    QVERIFY(h.window->size() != QSize(833, 462));
    QVERIFY(h.window->minimumSize() != h.window->maximumSize());
    QCOMPARE(h.LabelText(veltaro::kStatusLine), QString("Status Message"));
    QCOMPARE(h.backend.listCalls, 0);

    // The start sequence on its own answers false the same way.
    Harness again((dir.path() + "/").toStdU16String());
    QVERIFY(!again.window->OnInitDialog());
    QCOMPARE(again.messages.size(), std::size_t{1});
    QCOMPARE(again.messages[0].text, text);
  }

  // The same start in the window's real box, whose own loop runs what the
  // window queued meanwhile: the box comes once, and the window ends.
  void startFailureShowsOneRealBox() {
    harness.reset();  // this case starts its own window
    QTemporaryDir dir;  // no catalogue
    QVERIFY(dir.isValid());
    Harness h((dir.path() + "/").toStdU16String());
    h.window->SetMessagePresenter({});
    veltaro::test::RealBoxes boxes;

    QCOMPARE(h.window->DoModal(), static_cast<int>(QDialog::Accepted));
    QCoreApplication::processEvents();  // whatever was still queued

    QCOMPARE(boxes.shown.size(), std::size_t{1});
    QCOMPARE(boxes.shown[0].text, QString("The database is lost, please reinstall the program!"));
    QCOMPARE(boxes.shown[0].caption, QString("Error"));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
  }

  void aboutBox_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("opens");
    QTest::newRow("about item") << 0x0010 << true;
    QTest::newRow("about item, low bits set") << 0x001F << true;
    QTest::newRow("close") << 0xF060 << false;
    QTest::newRow("minimise") << 0xF020 << false;
    QTest::newRow("feed item, no feed here") << 0x0020 << false;
  }
  void aboutBox() {
    QFETCH(int, command);
    QFETCH(bool, opens);
    auto& window = *harness->window;
    QString caption, labels, button;
    bool found = false;
    bool tickingMeanwhile = false;
    QTimer::singleShot(0, &window, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* about = qobject_cast<veltaro::CAboutDlg*>(modal);
      if (!about) {
        if (modal) modal->close();
        return;
      }
      found = true;
      caption = about->windowTitle();
      for (const QLabel* label : about->findChildren<QLabel*>()) labels += label->text();
      const auto buttons = about->findChildren<QPushButton*>();
      if (buttons.size() == 1) {
        button = buttons[0]->text();
        QTest::mouseClick(buttons[0], Qt::LeftButton);
      }
      tickingMeanwhile = window.TimerRunning(veltaro::kPollTimerId);
      if (about->isVisible()) about->reject();  // never leave it open
    });
    window.OnSysCommand(command);
    if (!opens) {
      QVERIFY(!found);
      QCoreApplication::processEvents();  // the check runs, finds no box
      QVERIFY(!found);
      return;
    }
    QVERIFY(found);
    QCOMPARE(caption, QString::fromUtf8("关于 VeltaroPCLink"));
    QCOMPARE(labels, QString::fromUtf8("VeltaroPCLink，版本 " VELTARO_VERSION));
    QCOMPARE(button, QString::fromUtf8("确定"));
    QVERIFY(tickingMeanwhile);
  }

  void aboutItemOfTheContextMenu() {
    auto& window = *harness->window;
    QCOMPARE(veltaro::LoadString(veltaro::kStringAboutItem),
             QString::fromUtf8("关于 VeltaroPCLink(&A)..."));

    QStringList items;
    bool aboutOpened = false;
    QTimer::singleShot(0, &window, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (const QAction* action : menu->actions()) {
        items.push_back(action->isSeparator() ? QString("-") : action->text());
      }
      // The about box that the item opens: note it and close it.
      QTimer::singleShot(0, &window, [&] {
        if (auto* about = qobject_cast<veltaro::CAboutDlg*>(QApplication::activeModalWidget())) {
          aboutOpened = true;
          about->accept();
        }
      });
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
      if (menu->isVisible()) menu->close();
    });
    const QPoint at(400, 200);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, window.mapToGlobal(at));
    QCoreApplication::sendEvent(&window, &event);
    QCOMPARE(items, (QStringList{"-", QString::fromUtf8("关于 VeltaroPCLink(&A)...")}));
    QVERIFY(aboutOpened);
  }

  // With a feed: the item before the about item; choosing it checks the
  // feed on the worker thread, asks the question the check answered, and
  // a Yes installs (on the worker too) and shows how that went.
  void feedItemOfTheContextMenu() {
    harness.reset();  // this case starts its own window
    auto feed = std::make_shared<ScriptedFeed>();
    Harness h(veltaro::test::ProgramDirectory().toStdU16String(), feed);
    QString why;
    QVERIFY2(h.Start(why), qPrintable(why));
    auto& window = *h.window;
    QStringList questions;
    bool answer = false;
    window.SetQuestionPresenter([&](const QString& text, const QString&) {
      questions.push_back(text);
      return answer;
    });

    const auto chooseFeedItem = [&] {
      QStringList items;
      bool enabled = false;
      QTimer::singleShot(0, &window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction* action : menu->actions()) {
          items.push_back(action->isSeparator() ? QString("-") : action->text());
          if (action->text() == QString::fromUtf16(veltaro::kFeedItemText)) enabled = action->isEnabled();
        }
        QTest::keyClick(menu, Qt::Key_Down);  // the first item: the feed's
        QTest::keyClick(menu, Qt::Key_Return);
        if (menu->isVisible()) menu->close();
      });
      const QPoint at(400, 200);
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, window.mapToGlobal(at));
      QCoreApplication::sendEvent(&window, &event);
      QCOMPARE(items, (QStringList{"-", QString::fromUtf8("Check for firmware updates…"),
                                   QString::fromUtf8("关于 VeltaroPCLink(&A)...")}));
      QVERIFY(enabled);
    };

    // No: the question, nothing installed.
    chooseFeedItem();
    QTRY_COMPARE(questions.size(), 1);
    QCOMPARE(questions[0], QString("A newer list. Install it?"));
    QCOMPARE(feed->checks.load(), 1);
    QVERIFY(feed->askedOn != std::thread::id());
    QVERIFY(feed->askedOn != std::this_thread::get_id());
    QTRY_VERIFY(window.presenter().state().feedItemEnabled);
    QCOMPARE(feed->installs.load(), 0);
    QVERIFY(h.messages.empty());

    // Yes: installed on the worker, and its outcome in an error box.
    answer = true;
    chooseFeedItem();
    QTRY_COMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(feed->installs.load(), 1);
    QCOMPARE(h.messages[0].text, QString("It could not be installed."));
    QCOMPARE(h.messages[0].icon, MessageIcon::kError);
    QCOMPARE(questions.size(), 2);
  }

 private:
  std::unique_ptr<Harness> harness;
};

}  // namespace

std::unique_ptr<QObject> MakeWindowLayoutTest() { return std::make_unique<WindowLayoutTest>(); }

#include "window_layout_test.moc"
