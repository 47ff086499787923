#include "widgets/skin_button.h"

#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "resources/resource_table.h"
#include "tests/widgets/test_suites.h"
#include "widgets/dialog_controls.h"

namespace {

using veltaro::ButtonType;
using veltaro::ClearBitmapOverrides;
using veltaro::CxSkinButton;
using veltaro::OverrideBitmap;
using veltaro::SetDialogId;

// Picture ids of the test pictures, each a single colour; kMissing names no
// picture at all.
constexpr int kNormal = 901;
constexpr int kDown = 902;
constexpr int kOver = 903;
constexpr int kDisabled = 904;
constexpr int kFocus = 905;
constexpr int kMissing = 999;

const QColor kNormalColour(0xD0, 0x10, 0x10);
const QColor kDownColour(0x10, 0xD0, 0x10);
const QColor kOverColour(0x10, 0x10, 0xD0);
const QColor kDisabledColour(0x80, 0x80, 0x00);
const QColor kFocusColour(0xD0, 0x10, 0xD0);
// System colours of the test palette.
const QColor kFaceColour(0x00, 0xC0, 0xC0);
const QColor kLightColour(0xFF, 0xFF, 0x40);
const QColor kGreyTextColour(0x40, 0x40, 0x40);
const QColor kTextColour(0x00, 0x00, 0x80);
const QColor kDialogColour(0x30, 0x20, 0x10);

const QSize kButtonSize(60, 24);

QImage Solid(QSize size, const QColor& colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

QPalette TestPalette() {
  QPalette palette;
  palette.setColor(QPalette::All, QPalette::Window, kDialogColour);
  palette.setColor(QPalette::All, QPalette::Button, kFaceColour);
  palette.setColor(QPalette::All, QPalette::Light, kLightColour);
  palette.setColor(QPalette::All, QPalette::ButtonText, kTextColour);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, kGreyTextColour);
  return palette;
}

// The pointer and keyboard, driven the way the window system drives them:
// the pointer moves first (so QCursor::pos() is where the pointer is), then
// the button events go to the window at that spot.
class Pointer {
 public:
  explicit Pointer(QWidget* window) : window_(window) {}
  ~Pointer() {
    if (held_) Release();
  }

  void MoveTo(const QWidget* widget, QPoint local) {
    at_ = widget->mapTo(window_, local);
    QCursor::setPos(window_->mapToGlobal(at_));
    QCoreApplication::processEvents();
  }
  void Press() {
    held_ = true;
    QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {}, at_);
  }
  void Release() {
    held_ = false;
    QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {}, at_);
  }
  // Press, release, double-click, release.
  void DoubleClick() { QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, {}, at_); }

 private:
  QWidget* window_;
  QPoint at_;
  bool held_ = false;
};

// A shown dialog with one skinned button and a push button that can take the
// focus away from it.
struct ButtonDialog {
  QWidget dialog;
  CxSkinButton* button = nullptr;
  QPushButton* other = nullptr;
  int clicks = 0;

  ButtonDialog(ButtonType type, QSize size, QPoint at = QPoint(40, 40)) {
    dialog.setPalette(TestPalette());
    dialog.setAutoFillBackground(true);
    dialog.resize(240, 160);
    button = new CxSkinButton(type, &dialog);
    button->setGeometry(QRect(at, size));
    other = new QPushButton(QStringLiteral("other"), &dialog);
    other->setGeometry(150, 120, 80, 30);
    QObject::connect(button, &CxSkinButton::clicked, [this] { ++clicks; });
  }

  // Shows the dialog with the focus on the other control, wherever the
  // dialog would put it first.
  bool Show() {
    dialog.show();
    const bool ready = QTest::qWaitForWindowExposed(&dialog) && QTest::qWaitForWindowActive(&dialog);
    other->setFocus(Qt::OtherFocusReason);
    return ready && other->hasFocus();
  }
};

// Colour of a look, by the name used in the tables.
QColor LookColour(const QString& look) {
  if (look == QLatin1String("normal")) return kNormalColour;
  if (look == QLatin1String("down")) return kDownColour;
  if (look == QLatin1String("over")) return kOverColour;
  if (look == QLatin1String("disabled")) return kDisabledColour;
  if (look == QLatin1String("focus")) return kFocusColour;
  return kFaceColour;  // "face"
}

// The one colour the whole image has, or an invalid colour when it has more.
QColor UniformColour(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != first) return QColor();
    }
  }
  return QColor(first);
}

QImage Drawn(QWidget* widget) { return widget->grab().toImage(); }

// Bounding box of the pixels of one colour.
QRect PixelsOf(const QImage& image, const QColor& colour) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == colour.rgb()) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

class SkinButtonTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    for (auto [id, colour] : {std::pair{kNormal, kNormalColour}, std::pair{kDown, kDownColour},
                              std::pair{kOver, kOverColour}, std::pair{kDisabled, kDisabledColour},
                              std::pair{kFocus, kFocusColour}}) {
      OverrideBitmap(id, Solid(kButtonSize, colour));
    }
  }
  void cleanup() { ClearBitmapOverrides(); }

  // The look table and the input rules, one scripted sequence per row.
  // Script steps: move (pointer onto the button), off (pointer onto the
  // dialog), press, release, dclick, focus, blur (focus to another control),
  // disable, check, uncheck, space, unspace (space key down / up).
  void looks_data() {
    QTest::addColumn<bool>("radio");
    QTest::addColumn<QString>("missing");  // pictures left out
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("look");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("clicks");

    // Which picture shows.
    QTest::newRow("normal") << false << "" << "" << "normal" << 0 << 0;
    QTest::newRow("hover") << false << "" << "move" << "over" << 0 << 0;
    QTest::newRow("hover without over picture") << false << "over" << "move" << "normal" << 0 << 0;
    QTest::newRow("hover ends when the pointer leaves") << false << "" << "move off" << "normal" << 0 << 0;
    QTest::newRow("focus") << false << "" << "focus" << "focus" << 0 << 0;
    QTest::newRow("focus without focus picture") << false << "focus" << "focus" << "normal" << 0 << 0;
    QTest::newRow("hover beats focus") << false << "" << "focus move" << "over" << 0 << 0;
    QTest::newRow("pushed") << false << "" << "move press" << "down" << 0 << 0;
    QTest::newRow("checked") << true << "" << "check" << "down" << 1 << 0;
    QTest::newRow("checked beats hover") << true << "" << "check move" << "down" << 1 << 0;
    QTest::newRow("disabled") << false << "" << "disable" << "disabled" << 0 << 0;
    QTest::newRow("disabled beats checked") << true << "" << "check disable" << "disabled" << 1 << 0;
    QTest::newRow("unchecked again") << true << "" << "check uncheck" << "normal" << 0 << 0;
    // A missing picture fills the button with the button-face colour.
    QTest::newRow("no normal picture") << false << "normal" << "" << "face" << 0 << 0;
    QTest::newRow("no normal picture, hovering") << false << "normal" << "move" << "face" << 0 << 0;
    QTest::newRow("no down picture, pushed") << false << "down" << "move press" << "face" << 0 << 0;
    QTest::newRow("no disabled picture") << false << "disabled" << "disable" << "face" << 0 << 0;
    // Presses and clicks. A press gives the focus and ends the hover.
    QTest::newRow("click") << false << "" << "move press release" << "focus" << 0 << 1;
    QTest::newRow("hover again after the next move") << false << "" << "move press release move" << "over" << 0 << 1;
    QTest::newRow("pushed look follows the pointer off") << false << "" << "move press off" << "focus" << 0 << 0;
    QTest::newRow("pushed look follows the pointer back") << false << "" << "move press off move" << "down" << 0 << 0;
    QTest::newRow("release off the button: no click") << false << "" << "move press off release" << "focus" << 0 << 0;
    QTest::newRow("double-click: two presses, two clicks") << false << "" << "move dclick" << "focus" << 0 << 2;
    QTest::newRow("focus lost while pressed: no click") << false << "" << "move press blur release" << "normal" << 0 << 0;
    QTest::newRow("space key") << false << "" << "focus space unspace" << "focus" << 0 << 1;
    QTest::newRow("space key held looks pushed") << false << "" << "focus space" << "down" << 0 << 0;
    QTest::newRow("focus lost while space held: no click") << false << "" << "focus space blur unspace" << "normal" << 0 << 0;
    QTest::newRow("push button never checks") << false << "" << "check" << "normal" << 0 << 0;
    QTest::newRow("push button click does not check") << false << "" << "move press release" << "focus" << 0 << 1;
    // Radios.
    QTest::newRow("radio click checks") << true << "" << "move press release" << "down" << 1 << 1;
    QTest::newRow("radio already checked stays checked") << true << "" << "check move press release" << "down" << 1 << 1;
    QTest::newRow("radio pressed, released off: unchecked") << true << "" << "move press off release" << "focus" << 0 << 0;
    QTest::newRow("radio space checks at key-down") << true << "" << "focus space" << "down" << 1 << 0;
    QTest::newRow("radio space clicks at key-up") << true << "" << "focus space unspace" << "down" << 1 << 1;
    QTest::newRow("radio double-click") << true << "" << "move dclick" << "down" << 1 << 2;
  }

  void looks() {
    QFETCH(bool, radio);
    QFETCH(QString, missing);
    QFETCH(QString, script);
    QFETCH(QString, look);
    QFETCH(int, checked);
    QFETCH(int, clicks);

    ButtonDialog d(radio ? ButtonType::kAutoRadioButton : ButtonType::kPushButton, kButtonSize);
    const auto id = [&missing](const char* name, int present) {
      return missing == QLatin1String(name) ? kMissing : present;
    };
    d.button->SetImages(id("normal", kNormal), id("down", kDown), id("over", kOver), id("disabled", kDisabled),
                        missing == QLatin1String("focus") ? 0 : kFocus);
    QVERIFY(d.Show());
    Pointer pointer(&d.dialog);
    pointer.MoveTo(&d.dialog, QPoint(10, 140));

    int moves = 0;
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
      if (step == QLatin1String("move")) {
        // Alternate between two spots so that every move is a real one.
        pointer.MoveTo(d.button, QPoint(20 + 10 * (moves++ % 2), 12));
      } else if (step == QLatin1String("off")) {
        pointer.MoveTo(&d.dialog, QPoint(10, 140));
      } else if (step == QLatin1String("press")) {
        pointer.Press();
      } else if (step == QLatin1String("release")) {
        pointer.Release();
      } else if (step == QLatin1String("dclick")) {
        pointer.DoubleClick();
      } else if (step == QLatin1String("focus")) {
        d.button->setFocus(Qt::TabFocusReason);
      } else if (step == QLatin1String("blur")) {
        d.other->setFocus(Qt::TabFocusReason);
      } else if (step == QLatin1String("disable")) {
        d.button->setEnabled(false);
      } else if (step == QLatin1String("check")) {
        d.button->SetCheck(1);
      } else if (step == QLatin1String("uncheck")) {
        d.button->SetCheck(0);
      } else if (step == QLatin1String("space")) {
        QTest::keyPress(d.button, Qt::Key_Space);
      } else if (step == QLatin1String("unspace")) {
        QTest::keyRelease(d.button, Qt::Key_Space);
      } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
      }
      QCoreApplication::processEvents();
    }

    QCOMPARE(UniformColour(Drawn(d.button)), LookColour(look));
    QCOMPARE(d.button->GetCheck(), checked);
    QCOMPARE(d.clicks, clicks);
  }

  // SELECT shows its over picture while hovered and its down picture (the
  // same as its normal one) while pressed; after the release the normal
  // picture stays until the pointer moves again. The button is larger than
  // its pictures: the uncovered strip shows the dialog beneath.
  void selectHoverPressRelease() {
    const QColor select(0x20, 0x20, 0x20);
    const QColor selectOver(0x90, 0x90, 0x90);
    OverrideBitmap(144, Solid(QSize(91, 31), select));
    OverrideBitmap(145, Solid(QSize(91, 31), selectOver));
    ButtonDialog d(ButtonType::kDefPushButton, QSize(93, 33));
    d.button->SetImages(144, 144, 145, 144, 0);
    QVERIFY(d.Show());
    Pointer pointer(&d.dialog);
    pointer.MoveTo(&d.dialog, QPoint(10, 140));

    const struct {
      const char* step;
      QColor expected;
    } steps[] = {{"move", selectOver}, {"press", select}, {"release", select}, {"move", selectOver}};
    int moves = 0;
    for (const auto& s : steps) {
      const QString step = QString::fromLatin1(s.step);
      if (step == QLatin1String("move")) pointer.MoveTo(d.button, QPoint(40 + 5 * moves++, 15));
      if (step == QLatin1String("press")) pointer.Press();
      if (step == QLatin1String("release")) pointer.Release();
      const QImage drawn = Drawn(&d.dialog).copy(d.button->geometry());
      QCOMPARE(QColor(drawn.pixel(45, 15)), s.expected);
      QCOMPARE(QColor(drawn.pixel(92, 32)), kDialogColour);
    }
    QCOMPARE(d.clicks, 1);
  }

  // The caption: centred over the picture in the text colour, one pixel right
  // and down while pushed or checked, and embossed while disabled: grey text
  // with a highlight one pixel below and right of it.
  void caption_data() {
    QTest::addColumn<bool>("radio");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QPoint>("offset");  // of the colour's pixels, from the normal caption

    QTest::newRow("pushed") << false << "space" << kTextColour << QPoint(1, 1);
    QTest::newRow("checked") << true << "check" << kTextColour << QPoint(1, 1);
    QTest::newRow("disabled: grey text") << false << "disable" << kGreyTextColour << QPoint(-1, -1);
    QTest::newRow("disabled and checked: grey text") << true << "check disable" << kGreyTextColour << QPoint(0, 0);
  }

  void caption() {
    QFETCH(bool, radio);
    QFETCH(QString, state);
    QFETCH(QColor, colour);
    QFETCH(QPoint, offset);

    const auto captionPixels = [&](const QString& script, const QColor& of, QRect* highlight) {
      ButtonDialog d(radio ? ButtonType::kAutoRadioButton : ButtonType::kPushButton, kButtonSize);
      QFont font = d.button->font();
      font.setPixelSize(16);
      font.setStyleStrategy(QFont::NoAntialias);
      d.button->setFont(font);
      d.button->SetWindowText(QStringLiteral("Hi"));
      d.button->SetImages(kMissing, kMissing, kMissing, kMissing, 0);
      d.Show();
      if (script.contains(QLatin1String("check"))) d.button->SetCheck(1);
      if (script.contains(QLatin1String("disable"))) d.button->setEnabled(false);
      if (script.contains(QLatin1String("space"))) QTest::keyPress(d.button, Qt::Key_Space);
      const QImage drawn = Drawn(d.button);
      if (highlight != nullptr) *highlight = PixelsOf(drawn, kLightColour);
      return PixelsOf(drawn, of);
    };

    const QRect normal = captionPixels(QString(), kTextColour, nullptr);
    QVERIFY(!normal.isEmpty());
    QRect highlight;
    const QRect drawn = captionPixels(state, colour, &highlight);
    QCOMPARE(drawn, normal.translated(offset));
    if (state.contains(QLatin1String("disable"))) {
      // The highlight peeks out one pixel below and right of the grey text.
      QCOMPARE(highlight.bottomRight(), drawn.bottomRight() + QPoint(1, 1));
    } else {
      QVERIFY(highlight.isEmpty());
    }
  }

  // The radio pair of the main window: both radios in one dialog group with
  // the status texts and lamps, a push button and another radio outside it.
  void radioPair_data() {
    QTest::addColumn<int>("wasChecked");
    QTest::addColumn<int>("clicked");
    QTest::newRow("Program Box while ESC is checked") << 1009 << 1010;
    QTest::newRow("ESC while Program Box is checked") << 1010 << 1009;
  }

  void radioPair() {
    QFETCH(int, wasChecked);
    QFETCH(int, clicked);

    QWidget dialog;
    dialog.setPalette(TestPalette());
    dialog.resize(240, 200);
    const auto addRadio = [&dialog](int id, bool groupStart, int y) {
      auto* radio = new CxSkinButton(ButtonType::kAutoRadioButton, &dialog);
      radio->setGeometry(QRect(QPoint(20, y), kButtonSize));
      radio->SetImages(kNormal, kDown, kNormal, kNormal, kNormal);
      SetDialogId(radio, id, groupStart);
      return radio;
    };
    const auto addLabel = [&dialog](int id, bool groupStart) {
      auto* label = new QLabel(QString::number(id), &dialog);
      label->setGeometry(150, 10 + (id % 10) * 18, 60, 16);
      SetDialogId(label, id, groupStart);
    };
    auto* select = new CxSkinButton(ButtonType::kDefPushButton, &dialog);
    select->setGeometry(QRect(QPoint(20, 130), kButtonSize));
    SetDialogId(select, 1005, false);
    addLabel(1002, true);
    addLabel(1003, true);
    addLabel(1007, false);
    addLabel(1008, false);
    CxSkinButton* esc = addRadio(1009, false, 20);
    CxSkinButton* box = addRadio(1010, false, 60);
    addLabel(1011, true);
    CxSkinButton* elsewhere = addRadio(1020, true, 100);

    auto* from = qobject_cast<CxSkinButton*>(veltaro::DialogItem(&dialog, wasChecked));
    auto* to = qobject_cast<CxSkinButton*>(veltaro::DialogItem(&dialog, clicked));
    elsewhere->SetCheck(1);
    from->SetCheck(1);
    QCoreApplication::processEvents();

    // What the dialog sees when it handles the click.
    int clicks = 0, clickedChecked = -1, otherChecked = -1;
    QColor otherLook;
    connect(to, &CxSkinButton::clicked, [&] {
      ++clicks;
      clickedChecked = to->GetCheck();
      otherChecked = from->GetCheck();
      otherLook = UniformColour(Drawn(from));
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Pointer pointer(&dialog);
    pointer.MoveTo(to, QPoint(30, 12));
    pointer.Press();
    pointer.Release();  // handles the posted messages once the click is through

    QCOMPARE(clicks, 1);
    QCOMPARE(clickedChecked, 1);
    QCOMPARE(otherChecked, 1);
    QCOMPARE(otherLook, kDownColour);
    QCOMPARE(to->GetCheck(), 1);
    QCOMPARE(from->GetCheck(), 0);
    QCOMPARE(UniformColour(Drawn(to)), kDownColour);
    QCOMPARE(UniformColour(Drawn(from)), kNormalColour);
    QCOMPARE(elsewhere->GetCheck(), 1);
    QCOMPARE(select->GetCheck(), 0);
    QCOMPARE(esc->GetCheck() + box->GetCheck(), 1);
  }

  // The uncheck message is posted, never sent: it waits for the event loop.
  void uncheckIsPosted() {
    QWidget dialog;
    auto* first = new CxSkinButton(ButtonType::kAutoRadioButton, &dialog);
    auto* second = new CxSkinButton(ButtonType::kAutoRadioButton, &dialog);
    SetDialogId(first, 1, true);
    SetDialogId(second, 2);
    first->SetCheck(1);
    QCoreApplication::processEvents();
    second->SetCheck(1);
    QCOMPARE(first->GetCheck(), 1);
    QCoreApplication::sendPostedEvents(first, veltaro::WM_SKINBUTTON_UNCHECK);
    QCOMPARE(first->GetCheck(), 0);
    QCOMPARE(second->GetCheck(), 1);
  }
};

}  // namespace

std::unique_ptr<QObject> MakeSkinButtonTest() { return std::make_unique<SkinButtonTest>(); }

#include "skin_button_test.moc"
