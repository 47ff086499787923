/*
 * Checks the bitmaps, icons and strings that the resource table hands out, both as decoded images
 * and as the raw file bytes behind them. The table-driven tests take an id and an expectation from
 * their rows, load the picture and measure or sample its pixels. Bitmap overrides are the state
 * shared between tests, so they are cleared after each one. The last test runs the drawing tool in
 * a separate process and compares its output files with the embedded ones.
 */
#include "resources/resource_table.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "ui/resource_ids.h"
#include "tests/widgets/test_suites.h"

namespace {

using namespace veltaro;

// Pixels whose brightest channel reaches this count as ink; the black field
// and its dark-grey arcs stay below it.
constexpr int kInkThreshold = 0x50;

// A saturated colour is ink even when it is dark on average: (80, 0, 0) counts because 80 is 0x50,
// while (79, 79, 79) does not.
bool IsInk(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) >= kInkThreshold; }

// Starts at the last byte, so that one ends up most significant: 41 03 00 00 gives 0x0341, which
// is 833. The cast to quint8 matters where char is signed, because a byte such as 0xCE would
// otherwise extend its sign over the higher bits. The range from at to at + count must lie inside
// the array, and count may be at most 4 to fit the result.
quint32 LittleEndian(const QByteArray& bytes, int at, int count) {
  quint32 value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
  return value;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt Test calls the private slots as tests. A slot whose name ends in _data fills the table for
// the slot it is named after, which then runs once per row; QFETCH finds a column by its name and
// needs the same type as addColumn.
class ResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function and every data row, also when one fails midway, so a replaced
  // picture cannot leak into the next test.
  void cleanup() { ClearBitmapOverrides(); }

  void pictureFormats_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::newRow("130 background") << 130 << QSize(833, 462) << 32;
    QTest::newRow("144 SELECT") << 144 << QSize(91, 31) << 24;
    QTest::newRow("145 SELECT over") << 145 << QSize(91, 31) << 24;
    QTest::newRow("146 UPDATE") << 146 << QSize(91, 34) << 24;
    QTest::newRow("147 UPDATE over") << 147 << QSize(91, 34) << 24;
    QTest::newRow("149 small red lamp") << 149 << QSize(32, 32) << 24;
    QTest::newRow("150 ESC") << 150 << QSize(155, 38) << 24;
    QTest::newRow("151 ESC checked") << 151 << QSize(155, 38) << 24;
    QTest::newRow("152 Program Box") << 152 << QSize(155, 35) << 24;
    QTest::newRow("153 Program Box checked") << 153 << QSize(155, 35) << 24;
    QTest::newRow("154 green lamp") << 154 << QSize(32, 33) << 24;
    QTest::newRow("155 red lamp") << 155 << QSize(32, 33) << 24;
  }

  void pictureFormats() {
    QFETCH(int, id);
    QFETCH(QSize, size);
    QFETCH(int, bitsPerPixel);
    QCOMPARE(LoadBitmap(id).size(), size);
    const QByteArray file = ReadAll(BitmapResourcePath(id));
    // A failed check returns from the test, so an empty file stops here, before LittleEndian
    // indexes into it.
    QVERIFY(file.startsWith("BM"));
    QCOMPARE(LittleEndian(file, 18, 4), quint32(size.width()));
    // BMP stores the height as a signed number that is negative for top-down rows. The rows must
    // therefore be bottom-up: -462 would read as 4294966834 here.
    QCOMPARE(LittleEndian(file, 22, 4), quint32(size.height()));
    // The bit count is a two-byte field; reading four would take in the start of the compression
    // field that follows it.
    QCOMPARE(LittleEndian(file, 28, 2), quint32(bitsPerPixel));
  }

  void unknownIds() {
    QVERIFY(LoadBitmap(129).isNull());
    QVERIFY(BitmapResourcePath(148).isEmpty());
    // Ids are looked up per resource kind, so a valid bitmap id still finds no icon.
    QVERIFY(LoadIcon(kBitmapBackground).isNull());
    QVERIFY(LoadString(102).isEmpty());
  }

  void aboutItemString() {
    QCOMPARE(LoadString(kStringAboutItem), QStringLiteral("关于 VeltaroPCLink(&A)..."));
  }

  void feedItemString() {
    const QString text = LoadString(kStringFeedItem);
    QCOMPARE(text, QString::fromUtf8("Check for firmware updates\u2026"));
    QCOMPARE(text.back(), QChar(0x2026));  // one character, not three dots
  }

  void iconSizes() {
    const QIcon icon = LoadIcon(kIconApp);
    QList<QSize> sizes = icon.availableSizes();
    // QSize has no ordering of its own, and the test should not depend on the order in which the
    // icon lists its sizes.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}));
    // A black rounded square with the white emblem: the corner is clear.
    const QImage big = icon.pixmap(QSize(256, 256)).toImage();
    // QIcon may return a smaller pixmap than requested, so the size is settled before fixed
    // coordinates are sampled.
    QCOMPARE(big.size(), QSize(256, 256));
    QCOMPARE(qAlpha(big.pixel(0, 0)), 0);
    QCOMPARE(QColor(big.pixel(128, 20)), QColor(Qt::black));
  }

  void overrides() {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    OverrideBitmap(kBitmapRadioEsc, red);
    QCOMPARE(LoadBitmap(kBitmapRadioEsc), red);
    // A null override hides the built-in picture instead of falling back to it, which lets a test
    // simulate a missing resource.
    OverrideBitmap(kBitmapRadioBox, QImage());
    QVERIFY(LoadBitmap(kBitmapRadioBox).isNull());
    ClearBitmapOverrides();
    QCOMPARE(LoadBitmap(kBitmapRadioEsc).size(), QSize(155, 38));
    QCOMPARE(LoadBitmap(kBitmapRadioBox).size(), QSize(155, 35));
  }

  // Every element of the background lies inside its ink box (x and y ranges
  // in client pixels) and reaches each of its edges; nothing else inks the
  // three pixels around it.
  void inkExtents_data() {
    QTest::addColumn<QRect>("box");
    // Both corners are inclusive: x from 36 to 177 is a width of 142.
    const auto row = [](const char* name, int x0, int x1, int y0, int y1) {
      QTest::newRow(name) << QRect(QPoint(x0, y0), QPoint(x1, y1));
    };
    row("heading Device Selection", 36, 177, 35, 48);
    row("radio disc and ESC", 38, 107, 62, 85);
    row("radio disc and Program Box", 38, 181, 99, 122);
    row("heading Connection Status", 36, 192, 148, 161);
    row("red lamp and USB Adapter", 36, 181, 179, 198);
    row("red lamp and Device Interface", 36, 208, 212, 232);
    row("heading Select Device Model", 36, 209, 255, 268);
    row("heading Update Device Firmware", 36, 246, 320, 337);
    row("caption Version", 676, 738, 35, 48);
    row("box of versionLabel", 751, 810, 29, 54);
    row("box of modelLabel", 36, 183, 278, 303);
    row("box of modelCombo", 191, 408, 278, 303);
    row("box of firmwareLabel", 37, 182, 344, 369);
    row("box of firmwareCombo", 191, 408, 344, 369);
    row("box of statusLine", 36, 796, 391, 433);
    row("button picture 144", 420, 510, 275, 305);
    row("button picture 146", 420, 510, 339, 372);
  }

  // Collects the bounding box of all ink in the box plus a margin of three pixels, so a stray
  // pixel in the margin stretches it past the box and fails the first check. For the first heading
  // the scan covers x 33 to 180 and y 32 to 51.
  void inkExtents() {
    QFETCH(QRect, box);
    const QImage background = LoadBitmap(kBitmapBackground);
    // Uniting a null rectangle with another gives the other, so the first ink pixel starts the
    // box.
    QRect ink;
    // Clipping to the picture keeps pixel() in range for a box near the border.
    const QRect window = box.adjusted(-3, -3, 3, 3) & background.rect();
    for (int y = window.top(); y <= window.bottom(); ++y) {
      for (int x = window.left(); x <= window.right(); ++x) {
        if (IsInk(background.pixel(x, y))) ink |= QRect(x, y, 1, 1);
      }
    }
    // This also fails when no ink was found, since no rectangle contains a null one.
    QVERIFY2(box.contains(ink), qPrintable(QStringLiteral("ink at %1,%2 - %3,%4")
                                               .arg(ink.left()).arg(ink.top()).arg(ink.right()).arg(ink.bottom())));
    // The differences cannot be negative once the box contains the ink. With a left edge of 36,
    // ink starting at 37 passes and at 38 fails.
    QVERIFY(ink.left() - box.left() <= 1 && box.right() - ink.right() <= 1);
    QVERIFY(ink.top() - box.top() <= 1 && box.bottom() - ink.bottom() <= 1);
  }

  // The background carries the unchecked radios, the red lamps and the
  // buttons within one pixel of where the live controls cover them.
  void paintedInCopies_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QPoint>("control");
    QTest::newRow("escRadio") << 150 << QPoint(33, 56);
    QTest::newRow("boxRadio") << 152 << QPoint(33, 92);
    QTest::newRow("adapterLight") << 155 << QPoint(32, 170);
    QTest::newRow("deviceLight") << 149 << QPoint(32, 204);
    QTest::newRow("selectButton") << 144 << QPoint(420, 275);
    // The ink box of this button starts at y 339, one above the control, which the offset of -1
    // allows for.
    QTest::newRow("updateButton") << 146 << QPoint(420, 340);
  }

  void paintedInCopies() {
    QFETCH(int, id);
    QFETCH(QPoint, control);
    // QImage equality also compares the pixel format, and the files differ in depth (32 bits for
    // the background, 24 for the others), so both sides are brought to one format first.
    const QImage background = LoadBitmap(kBitmapBackground).convertToFormat(QImage::Format_RGB32);
    const QImage picture = LoadBitmap(id).convertToFormat(QImage::Format_RGB32);
    bool found = false;
    // Tries the nine positions around the control and stops at the first where the whole picture
    // matches exactly.
    for (int dy = -1; dy <= 1 && !found; ++dy) {
      for (int dx = -1; dx <= 1 && !found; ++dx) {
        found = background.copy(QRect(control + QPoint(dx, dy), picture.size())) == picture;
      }
    }
    QVERIFY(found);
  }

  // What the pictures show, sampled.
  void pictureContents_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("expected");  // black, white, grey, red or green
    QTest::newRow("SELECT black inside its frame") << 144 << QPoint(4, 4) << "black";
    QTest::newRow("SELECT frame") << 144 << QPoint(0, 15) << "white";
    QTest::newRow("SELECT over: grey fill") << 145 << QPoint(4, 4) << "grey";
    QTest::newRow("UPDATE black inside its frame") << 146 << QPoint(4, 4) << "black";
    QTest::newRow("UPDATE over: grey fill") << 147 << QPoint(4, 4) << "grey";
    QTest::newRow("ESC disc white") << 150 << QPoint(17, 18) << "white";
    QTest::newRow("ESC checked: black centre") << 151 << QPoint(17, 18) << "black";
    // Together with the black centre this tells a checked disc from one that is black throughout.
    QTest::newRow("ESC checked: white ring") << 151 << QPoint(8, 18) << "white";
    QTest::newRow("Program Box disc white") << 152 << QPoint(17, 19) << "white";
    QTest::newRow("Program Box checked: black centre") << 153 << QPoint(17, 19) << "black";
    QTest::newRow("green lamp") << 154 << QPoint(13, 19) << "green";
    QTest::newRow("red lamp") << 155 << QPoint(13, 19) << "red";
    QTest::newRow("small red lamp") << 149 << QPoint(13, 19) << "red";
    QTest::newRow("lamp on black") << 155 << QPoint(1, 1) << "black";
  }

  void pictureContents() {
    QFETCH(int, id);
    QFETCH(QPoint, at);
    QFETCH(QString, expected);
    const QRgb p = LoadBitmap(id).pixel(at);
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    const QString seen = QStringLiteral("rgb %1 %2 %3").arg(r).arg(g).arg(b);
    if (expected == QLatin1String("black")) QVERIFY2(r + g + b == 0, qPrintable(seen));
    if (expected == QLatin1String("white")) QVERIFY2(r == 255 && g == 255 && b == 255, qPrintable(seen));
    // The open range from 64 to 192 keeps black and white from passing as grey.
    if (expected == QLatin1String("grey")) QVERIFY2(r == g && g == b && r > 64 && r < 192, qPrintable(seen));
    // The ratio demands a clear hue: (160, 70, 70) passes, but (160, 80, 80) does not.
    if (expected == QLatin1String("red")) QVERIFY2(r > 150 && r > 2 * g && r > 2 * b, qPrintable(seen));
    if (expected == QLatin1String("green")) QVERIFY2(g > 150 && g > 2 * r && g > 2 * b, qPrintable(seen));
  }

  // Drawing the artwork again gives the very bytes the program carries.
  void artworkIsReproducible() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess tool;
    // The environment set on a process replaces the inherited one, so it starts as a copy and only
    // the platform plugin changes, letting the tool draw without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(VELTARO_MAKE_ARTWORK), {out.path()});
    // False if the tool fails to start or runs longer than a minute; the exit code means something
    // only after it has finished.
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    for (int id : kBitmapIds) {
      QCOMPARE(ReadAll(QDir(out.path()).filePath(QStringLiteral("bitmap_%1.bmp").arg(id))),
               ReadAll(BitmapResourcePath(id)));
    }
    for (int size : kIconAppSizes) {
      // The tool's file and the embedded resource share this name, so one string locates both.
      const QString name = QStringLiteral("icon_%1_%2.png").arg(kIconApp).arg(size);
      QCOMPARE(ReadAll(QDir(out.path()).filePath(name)), ReadAll(QStringLiteral(":/veltaro/") + name));
    }
  }
};

}  // namespace

// The class is local to this source file, so main.cpp can reach it only through this factory.
std::unique_ptr<QObject> MakeResourcesTest() { return std::make_unique<ResourcesTest>(); }

#include "resources_test.moc"
