// make_artwork <output folder>
//
// Draws every picture of the program at its exact size and colour depth and
// writes bitmap_<id>.bmp, icon_128_<size>.png and the Windows icon file
// icon_128.ico into the output folder. Runs
// at build time (QT_QPA_PLATFORM=offscreen); the resource table compiles the
// files into the program.
//
// The background carries painted-in copies of the radios, lamps and buttons at
// the places where the live controls cover them, so the window looks the same
// with and without them. Every element's ink must land exactly inside the
// client-pixel box the window layout expects; the tool checks that on its own
// drawing and on the written files, and fails the build when anything is off.
//
// Text is drawn as antialiased outlines of "Arial" (Liberation Sans on Linux),
// scaled so that its ink box fits its place, so the output does not depend on
// font hinting and is the same byte for byte on every build.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/control_layout.h"
#include "ui/resource_ids.h"

namespace {

using namespace veltaro;

// ---- Geometry ---------------------------------------------------------------

// An ink box as inclusive pixel ranges, the way the window layout lists them.
struct Extent {
  int x0, x1, y0, y1;

  QRect Rect() const { return QRect(QPoint(x0, y0), QPoint(x1, y1)); }
  // The area the pixels cover, pulled in by a hair so that antialiasing never
  // touches a neighbouring pixel.
  QRectF Area() const {
    constexpr qreal kInset = 0.02;
    return QRectF(x0 + kInset, y0 + kInset, x1 - x0 + 1 - 2 * kInset, y1 - y0 + 1 - 2 * kInset);
  }
  Extent Shifted(QPoint by) const { return {x0 + by.x(), x1 + by.x(), y0 + by.y(), y1 + by.y()}; }
};

constexpr QSize kBackgroundSize(kClientWidth, kClientHeight);

// Where the window places a live control (client pixels).
QRect ControlArea(int id) {
  const ControlRect place = LayoutOf(id);
  return QRect(place.x, place.y, place.width, place.height);
}

const QRect kEscRadioRect = ControlArea(kEscRadio);
const QRect kBoxRadioRect = ControlArea(kBoxRadio);
const QRect kAdapterLightRect = ControlArea(kAdapterLight);
const QRect kDeviceLightRect = ControlArea(kDeviceLight);
const QRect kSelectButtonRect = ControlArea(kSelectButton);
const QRect kUpdateButtonRect = ControlArea(kUpdateButton);
const QRect kLiveControls[] = {kEscRadioRect,   kBoxRadioRect,     kAdapterLightRect,
                               kDeviceLightRect, kSelectButtonRect, kUpdateButtonRect};

// The UPDATE picture is one pixel taller than its button; its painted-in copy
// sits one pixel higher so that the whole picture shows in the background.
const QPoint kUpdatePicturePos(420, 339);

// Ink boxes of the background's elements.
constexpr Extent kHeadingDeviceSelection{36, 177, 35, 48};
constexpr Extent kEscRow{38, 107, 62, 85};
constexpr Extent kBoxRow{38, 181, 99, 122};
constexpr Extent kHeadingConnectionStatus{36, 192, 148, 161};
constexpr Extent kAdapterRow{36, 181, 179, 198};
constexpr Extent kDeviceRow{36, 208, 212, 232};
constexpr Extent kHeadingSelectModel{36, 209, 255, 268};
constexpr Extent kHeadingUpdateFirmware{36, 246, 320, 337};
constexpr Extent kCaptionVersion{676, 738, 35, 48};
constexpr Extent kVersionBox{751, 810, 29, 54};
constexpr Extent kModelLabelBox{36, 183, 278, 303};
constexpr Extent kModelComboBox{191, 408, 278, 303};
constexpr Extent kFirmwareLabelBox{37, 182, 344, 369};
constexpr Extent kFirmwareComboBox{191, 408, 344, 369};
constexpr Extent kStatusBox{36, 796, 391, 433};
constexpr Extent kSelectPicture{420, 510, 275, 305};
constexpr Extent kUpdatePicture{420, 510, 339, 372};

// Disc of a radio and lamp of a status row, in client pixels. The rows'
// captions end at the right edge of the row's extent.
constexpr Extent kEscDisc{38, 61, 62, 85};
constexpr Extent kBoxDisc{38, 61, 99, 122};
constexpr Extent kAdapterLamp{36, 55, 179, 198};
constexpr Extent kDeviceLamp{36, 56, 212, 232};

// Pixels whose brightest channel reaches this are ink; everything behind the
// elements (the black field, the arcs) stays below it.
constexpr int kInkThreshold = 0x50;

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

// ---- Text outlines ----------------------------------------------------------

QFont ArtFont(bool bold, qreal letterSpacing = 0) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(100);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

// Outline of `text` at 100 px with its baseline on y = 0.
QPainterPath TextOutline(const QString& text, bool bold = false, qreal letterSpacing = 0) {
  QPainterPath path;
  path.addText(0, 0, ArtFont(bold, letterSpacing), text);
  return path;
}

// Maps `path` so that its bounding box becomes `box` (the two scale factors
// differ by a few percent at most where it is used).
QPainterPath FitToBox(const QPainterPath& path, const QRectF& box) {
  const QRectF bounds = path.boundingRect();
  QTransform t;
  t.translate(box.left(), box.top());
  t.scale(box.width() / bounds.width(), box.height() / bounds.height());
  t.translate(-bounds.left(), -bounds.top());
  return t.map(path);
}

// The scale from 100 px outlines to the letter size of headings and captions:
// "Device Selection" fills the 14 pixel rows of its heading.
qreal TextScale() {
  const Extent e = kHeadingDeviceSelection;
  return (e.y1 - e.y0 + 1) / TextOutline(QStringLiteral("Device Selection")).boundingRect().height();
}

// A caption at the common letter size: its ink ends at `right`, its capitals
// are centred on `centreY`, and it is nudged vertically to stay within
// [top, bottom].
QPainterPath Caption(const QString& text, qreal right, qreal centreY, qreal top, qreal bottom) {
  const qreal scale = TextScale();
  const QPainterPath outline = TextOutline(text);
  const QRectF bounds = outline.boundingRect();
  const qreal capHeight = TextOutline(QStringLiteral("H")).boundingRect().height() * scale;
  qreal baseline = centreY + capHeight / 2;
  const qreal inkTop = baseline + bounds.top() * scale;
  const qreal inkBottom = baseline + bounds.bottom() * scale;
  if (inkBottom > bottom) baseline -= inkBottom - bottom;
  if (inkTop < top) baseline += top - inkTop;
  QTransform t;
  t.translate(right - bounds.right() * scale, baseline);
  t.scale(scale, scale);
  return t.map(outline);
}

// A caption centred in `box` with capitals `capHeight` pixels tall.
QPainterPath CentredCaption(const QString& text, bool bold, qreal capHeight, const QRectF& box) {
  const QPainterPath outline = TextOutline(text, bold);
  const qreal scale = capHeight / TextOutline(QStringLiteral("H"), bold).boundingRect().height();
  const QRectF bounds = outline.boundingRect();
  QTransform t;
  t.translate(box.center().x() - bounds.center().x() * scale, box.center().y() + capHeight / 2);
  t.scale(scale, scale);
  return t.map(outline);
}

void FillPath(QPainter& painter, const QPainterPath& path, const QColor& colour) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(path, colour);
}

QImage Canvas(QSize size, QImage::Format format, const QColor& fill) {
  QImage image(size, format);
  image.fill(fill);
  return image;
}

// ---- Emblem -----------------------------------------------------------------

// Our emblem in a unit square: a ring around a broad "V" with three speed
// lines at its left. The parts do not overlap, so one odd-even fill draws the
// ring with its hole and the parts inside it.
QPainterPath EmblemPath() {
  QPainterPath emblem;
  emblem.setFillRule(Qt::OddEvenFill);
  emblem.addEllipse(QPointF(0.5, 0.5), 0.48, 0.48);
  emblem.addEllipse(QPointF(0.5, 0.5), 0.41, 0.41);
  emblem.addPolygon(QPolygonF({QPointF(0.27, 0.27), QPointF(0.40, 0.27), QPointF(0.52, 0.58),
                               QPointF(0.64, 0.27), QPointF(0.77, 0.27), QPointF(0.57, 0.76),
                               QPointF(0.47, 0.76), QPointF(0.27, 0.27)}));
  const qreal rows[][2] = {{0.38, 0.16}, {0.47, 0.13}, {0.56, 0.10}};  // y, length
  for (const auto& row : rows) {
    emblem.addRect(QRectF(0.33 - row[1], row[0], row[1], 0.045));
  }
  return emblem;
}

void DrawEmblem(QPainter& painter, const QRectF& box, const QColor& colour) {
  QTransform t;
  t.translate(box.left(), box.top());
  t.scale(box.width(), box.height());
  FillPath(painter, t.map(EmblemPath()), colour);
}

QImage DrawIcon(int size) {
  QImage image = Canvas(QSize(size, size), QImage::Format_ARGB32, Qt::transparent);
  QPainter painter(&image);
  QPainterPath square;
  const qreal radius = size * 0.18;
  square.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
  FillPath(painter, square, kBlack);
  const qreal margin = size * 0.1;
  DrawEmblem(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), kWhite);
  return image;
}

// ---- Pictures of the controls ----------------------------------------------

QImage DrawRadio(const QRect& control, const Extent& disc, const Extent& row, const QString& caption,
                 bool checked) {
  QImage image = Canvas(control.size(), QImage::Format_RGB888, kBlack);
  QPainter painter(&image);
  const QPoint origin = -control.topLeft();
  const QRectF discArea = disc.Shifted(origin).Area();
  QPainterPath outer;
  outer.addEllipse(discArea);
  if (checked) {
    QPainterPath ring = outer;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(discArea.adjusted(6.5, 6.5, -6.5, -6.5));
    FillPath(painter, ring, kWhite);
  } else {
    QPainterPath inner;
    inner.addEllipse(discArea.adjusted(1.6, 1.6, -1.6, -1.6));
    FillPath(painter, outer, QColor(30, 110, 230));
    FillPath(painter, inner, kWhite);
  }
  const QRectF rowArea = row.Shifted(origin).Area();
  FillPath(painter, Caption(caption, rowArea.right(), discArea.center().y(), rowArea.top(), rowArea.bottom()),
           kWhite);
  return image;
}

struct LampColours {
  QColor light, base, dark, edge;
};
const LampColours kRedLamp{QColor(255, 175, 160), QColor(225, 35, 25), QColor(150, 12, 8), QColor(140, 6, 4)};
const LampColours kGreenLamp{QColor(200, 255, 185), QColor(45, 205, 45), QColor(12, 125, 12), QColor(6, 120, 6)};

QImage DrawLamp(QSize size, const QRectF& disc, const LampColours& colours) {
  QImage image = Canvas(size, QImage::Format_RGB888, kBlack);
  QPainter painter(&image);
  const QPointF glint = disc.center() - QPointF(disc.width() * 0.18, disc.height() * 0.2);
  QRadialGradient gradient(glint, disc.width() * 0.68);
  gradient.setColorAt(0.0, colours.light);
  gradient.setColorAt(0.35, colours.base);
  gradient.setColorAt(0.85, colours.dark);
  gradient.setColorAt(1.0, colours.edge);
  QPainterPath lamp;
  lamp.addEllipse(disc);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(lamp, gradient);
  // The gloss: a soft white oval in the upper half.
  QPainterPath gloss;
  gloss.addEllipse(QRectF(disc.left() + disc.width() * 0.22, disc.top() + disc.height() * 0.1,
                          disc.width() * 0.42, disc.height() * 0.26));
  painter.fillPath(gloss, QColor(255, 255, 255, 150));
  return image;
}

// A lamp picture for the control at `control` whose lamp covers `lamp`.
QImage DrawLampAt(const QRect& control, const Extent& lamp, const LampColours& colours, QSize pictureSize) {
  return DrawLamp(pictureSize, lamp.Shifted(-control.topLeft()).Area(), colours);
}

// A caption in white capitals inside a thin white frame. `frameHeight` rows
// carry the frame; rows below it carry a grey shadow line.
QImage DrawButton(QSize size, int frameHeight, const QString& caption, const QColor& fill) {
  QImage image = Canvas(size, QImage::Format_RGB888, kBlack);
  QPainter painter(&image);
  const QRect frame(0, 0, size.width(), frameHeight);
  painter.fillRect(frame, kWhite);
  painter.fillRect(frame.adjusted(1, 1, -1, -1), fill);
  if (frameHeight < size.height()) {
    painter.fillRect(QRect(0, frameHeight, size.width(), size.height() - frameHeight), QColor(112, 112, 112));
  }
  FillPath(painter, CentredCaption(caption, true, 12, QRectF(frame)), kWhite);
  return image;
}

// ---- The background ---------------------------------------------------------

// Large dark-grey arcs across the black field. They keep clear of the live
// controls so that a control's black picture never cuts an arc.
void DrawArcs(QPainter& painter) {
  struct Arc {
    QPointF centre;
    qreal radius, width;
    QColor colour;
  };
  const Arc arcs[] = {
      {QPointF(900, 560), 330, 30, QColor(0x26, 0x26, 0x26)},
      {QPointF(560, -260), 420, 24, QColor(0x20, 0x20, 0x20)},
      {QPointF(-150, 620), 300, 20, QColor(0x2a, 0x2a, 0x2a)},
      {QPointF(1100, 60), 520, 36, QColor(0x1c, 0x1c, 0x1c)},
  };
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const Arc& arc : arcs) {
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(arc.centre, arc.radius + arc.width / 2, arc.radius + arc.width / 2);
    ring.addEllipse(arc.centre, arc.radius - arc.width / 2, arc.radius - arc.width / 2);
    painter.fillPath(ring, arc.colour);
  }
}

// Emblem and lettering right of centre.
void DrawBrand(QPainter& painter) {
  DrawEmblem(painter, QRectF(602, 84, 124, 124), kWhite);
  FillPath(painter, FitToBox(TextOutline(QStringLiteral("VELTARO"), true, 6), QRectF(556, 224, 216, 34)), kWhite);
  FillPath(painter, FitToBox(TextOutline(QStringLiteral("RACING"), false, 30), QRectF(604, 268, 120, 14)),
           QColor(200, 200, 200));
}

QPainterPath WhiteBox(const Extent& e) {
  QPainterPath box;
  box.addRoundedRect(QRectF(e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1), 3, 3);
  return box;
}

// One element of the background: its expected ink box and how to draw it: a
// picture pasted at `at` (may be null), then a shape filled in white (may be
// empty).
struct Element {
  const char* name;
  Extent ink;
  QImage picture;
  QPoint at;
  QPainterPath shape;
};

void DrawElement(QPainter& painter, const Element& element) {
  if (!element.picture.isNull()) painter.drawImage(element.at, element.picture);
  if (!element.shape.isEmpty()) FillPath(painter, element.shape, kWhite);
}

// ---- Checks -----------------------------------------------------------------

struct Problems {
  std::vector<std::string> list;
  void Add(const std::string& what) { list.push_back(what); }
};

std::string Describe(const QRect& r) {
  if (r.isNull()) return "nothing";
  return "x " + std::to_string(r.left()) + "-" + std::to_string(r.right()) + ", y " + std::to_string(r.top()) +
         "-" + std::to_string(r.bottom());
}

template <typename IsInk>
QRect InkBounds(const QImage& image, const QRect& within, IsInk isInk) {
  QRect bounds;
  const QRect area = within & image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (isInk(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

bool AnyAlpha(QRgb p) { return qAlpha(p) != 0; }
bool NotBlack(QRgb p) { return (p & 0xFFFFFF) != 0; }
bool Bright(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) >= kInkThreshold; }

// Each element alone: its ink must fill its box exactly.
void CheckElement(const Element& element, Problems& problems) {
  QRect ink;
  if (!element.picture.isNull()) {
    ink = InkBounds(element.picture, element.picture.rect(), NotBlack).translated(element.at);
  }
  if (!element.shape.isEmpty()) {
    QImage layer = Canvas(kBackgroundSize, QImage::Format_ARGB32_Premultiplied, Qt::transparent);
    QPainter painter(&layer);
    FillPath(painter, element.shape, kWhite);
    painter.end();
    ink |= InkBounds(layer, layer.rect(), AnyAlpha);
  }
  if (ink != element.ink.Rect()) {
    problems.Add(std::string(element.name) + ": ink at " + Describe(ink) + ", expected " +
                 Describe(element.ink.Rect()));
  }
}

// The arcs must stay out of the live controls and below the ink threshold;
// the brand must stay out of every element's surroundings.
void CheckDecoration(const std::vector<Element>& elements, Problems& problems) {
  QImage arcs = Canvas(kBackgroundSize, QImage::Format_ARGB32_Premultiplied, Qt::transparent);
  {
    QPainter painter(&arcs);
    DrawArcs(painter);
  }
  QImage brand = Canvas(kBackgroundSize, QImage::Format_ARGB32_Premultiplied, Qt::transparent);
  {
    QPainter painter(&brand);
    DrawBrand(painter);
  }
  if (!InkBounds(arcs, arcs.rect(), Bright).isNull()) problems.Add("arcs: too bright to tell from ink");
  for (const QRect& control : kLiveControls) {
    if (!InkBounds(arcs, control.adjusted(-1, -1, 1, 1), AnyAlpha).isNull()) {
      problems.Add("arcs: cross the live control at " + Describe(control));
    }
    if (!InkBounds(brand, control.adjusted(-4, -4, 4, 4), AnyAlpha).isNull()) {
      problems.Add("brand: too close to the live control at " + Describe(control));
    }
  }
  for (const Element& element : elements) {
    if (!InkBounds(brand, element.ink.Rect().adjusted(-6, -6, 6, 6), AnyAlpha).isNull()) {
      problems.Add(std::string("brand: too close to ") + element.name);
    }
  }
}

// In the finished background every element's surroundings hold no ink.
void CheckComposed(const QImage& background, const std::vector<Element>& elements, Problems& problems) {
  for (const Element& element : elements) {
    const QRect box = element.ink.Rect();
    const QRect window = box.adjusted(-3, -3, 3, 3);
    const QRect ink = InkBounds(background, window, Bright);
    if (!box.contains(ink)) {
      problems.Add(std::string(element.name) + ": ink around it in the background at " + Describe(ink));
    }
  }
}

// ---- Writing ----------------------------------------------------------------

void PutLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A bottom-up BMP with a 40-byte header, 24 or 32 bits per pixel. Qt's own
// writer picks the depth itself, so the file is put together here.
QByteArray EncodeBmp(const QImage& image, int bitsPerPixel) {
  const int bytesPerPixel = bitsPerPixel / 8;
  const int stride = (image.width() * bytesPerPixel + 3) & ~3;
  const quint32 pixelBytes = static_cast<quint32>(stride) * static_cast<quint32>(image.height());
  constexpr quint32 kHeaderBytes = 14 + 40;
  constexpr quint32 kPixelsPerMetre = 3780;  // 96 dpi
  QByteArray out;
  out.append("BM");
  PutLe(out, kHeaderBytes + pixelBytes, 4);
  PutLe(out, 0, 4);
  PutLe(out, kHeaderBytes, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<quint32>(image.width()), 4);
  PutLe(out, static_cast<quint32>(image.height()), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<quint32>(bitsPerPixel), 2);
  PutLe(out, 0, 4);  // no compression
  PutLe(out, pixelBytes, 4);
  PutLe(out, kPixelsPerMetre, 4);
  PutLe(out, kPixelsPerMetre, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  for (int y = image.height() - 1; y >= 0; --y) {
    QByteArray row(stride, '\0');
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      char* px = row.data() + x * bytesPerPixel;
      px[0] = static_cast<char>(qBlue(p));
      px[1] = static_cast<char>(qGreen(p));
      px[2] = static_cast<char>(qRed(p));
      if (bytesPerPixel == 4) px[3] = static_cast<char>(0xFF);
    }
    out.append(row);
  }
  return out;
}

quint32 GetLe(const QByteArray& in, int at, int bytes) {
  quint32 value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<quint8>(in.at(at + i));
  return value;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
         file.flush();
}

// Writes a picture and reads it back: the header must give its size and depth.
void WriteBitmap(const QDir& dir, int id, const QImage& image, int bitsPerPixel, Problems& problems) {
  const QString path = dir.filePath(QStringLiteral("bitmap_%1.bmp").arg(id));
  const std::string name = "bitmap " + std::to_string(id);
  if (!WriteFile(path, EncodeBmp(image, bitsPerPixel))) {
    problems.Add(name + ": cannot write " + path.toStdString());
    return;
  }
  QFile file(path);
  const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  if (written.size() < 54 || !written.startsWith("BM") || GetLe(written, 18, 4) != quint32(image.width()) ||
      GetLe(written, 22, 4) != quint32(image.height()) || GetLe(written, 28, 2) != quint32(bitsPerPixel)) {
    problems.Add(name + ": written header does not match the picture");
  }
  const QImage back(path);
  if (back.size() != image.size() || back.pixel(image.width() / 2, image.height() / 2) !=
                                         (image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u)) {
    problems.Add(name + ": does not read back as drawn");
  }
}

void WriteIcon(const QDir& dir, int size, Problems& problems) {
  const QString path = dir.filePath(QStringLiteral("icon_%1_%2.png").arg(kIconApp).arg(size));
  const QImage icon = DrawIcon(size);
  if (!icon.save(path, "PNG") || QImage(path).size() != QSize(size, size)) {
    problems.Add("icon " + std::to_string(size) + ": cannot write " + path.toStdString());
  }
}

// ---- The Windows icon file --------------------------------------------------

// One image of a Windows icon file: a bottom-up DIB of twice the height (the
// colour rows, then a 1-bit mask where 1 is transparent), at 4, 8 or 32 bits
// per pixel. The icon is black, white and the greys between them, so a grey
// palette of 16 or 256 entries holds it without dithering.
QByteArray EncodeIconDib(const QImage& icon, int bitsPerPixel) {
  const int width = icon.width();
  const int height = icon.height();
  const int colourStride = ((width * bitsPerPixel + 31) / 32) * 4;
  const int maskStride = ((width + 31) / 32) * 4;
  const int paletteEntries = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
  QByteArray out;
  PutLe(out, 40, 4);
  PutLe(out, static_cast<quint32>(width), 4);
  PutLe(out, static_cast<quint32>(2 * height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<quint32>(bitsPerPixel), 2);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<quint32>((colourStride + maskStride) * height), 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<quint32>(paletteEntries), 4);
  PutLe(out, 0, 4);
  for (int i = 0; i < paletteEntries; ++i) {
    const int grey = i * 255 / (paletteEntries - 1);
    PutLe(out, static_cast<quint32>(grey | grey << 8 | grey << 16), 4);
  }
  const auto opaque = [&icon](int x, int y) { return qAlpha(icon.pixel(x, y)) >= 128; };
  for (int y = height - 1; y >= 0; --y) {
    QByteArray row(colourStride, '\0');
    for (int x = 0; x < width; ++x) {
      const QRgb p = icon.pixel(x, y);
      if (bitsPerPixel == 32) {
        char* px = row.data() + 4 * x;
        px[0] = static_cast<char>(qBlue(p));
        px[1] = static_cast<char>(qGreen(p));
        px[2] = static_cast<char>(qRed(p));
        px[3] = static_cast<char>(qAlpha(p));
        continue;
      }
      const int index = opaque(x, y) ? (qGray(p) * (paletteEntries - 1) + 127) / 255 : 0;
      if (bitsPerPixel == 8) {
        row[x] = static_cast<char>(index);
      } else {
        row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
      }
    }
    out.append(row);
  }
  for (int y = height - 1; y >= 0; --y) {
    QByteArray row(maskStride, '\0');
    for (int x = 0; x < width; ++x) {
      if (!opaque(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out.append(row);
  }
  return out;
}

// icon_128.ico: every size at 4, 8 and 32 bits per pixel, for the Windows
// resource script.
void WriteIconFile(const QDir& dir, Problems& problems) {
  struct Entry {
    int size, bitsPerPixel;
    QByteArray image;
  };
  std::vector<Entry> entries;
  for (int bits : {4, 8, 32}) {
    for (int size : kIconAppSizes) entries.push_back({size, bits, EncodeIconDib(DrawIcon(size), bits)});
  }
  QByteArray out;
  PutLe(out, 0, 2);
  PutLe(out, 1, 2);  // an icon
  PutLe(out, static_cast<quint32>(entries.size()), 2);
  quint32 offset = 6 + 16 * static_cast<quint32>(entries.size());
  for (const Entry& e : entries) {
    out.append(static_cast<char>(e.size >= 256 ? 0 : e.size));
    out.append(static_cast<char>(e.size >= 256 ? 0 : e.size));
    out.append(static_cast<char>(e.bitsPerPixel == 4 ? 16 : 0));
    out.append('\0');
    PutLe(out, 1, 2);
    PutLe(out, static_cast<quint32>(e.bitsPerPixel), 2);
    PutLe(out, static_cast<quint32>(e.image.size()), 4);
    PutLe(out, offset, 4);
    offset += static_cast<quint32>(e.image.size());
  }
  for (const Entry& e : entries) out.append(e.image);
  const QString path = dir.filePath(QStringLiteral("icon_%1.ico").arg(kIconApp));
  if (!WriteFile(path, out)) problems.Add("icon file: cannot write " + path.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_artwork <output folder>\n");
    return 2;
  }
  const QString family = QFontInfo(ArtFont(false)).family();
  if (family != QStringLiteral("Arial") && family != QStringLiteral("Liberation Sans")) {
    std::fprintf(stderr,
                 "make_artwork: the font \"Arial\" resolves to \"%s\"; install Arial or the metric-compatible "
                 "Liberation Sans (Debian: fonts-liberation2)\n",
                 family.toUtf8().constData());
    return 1;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "make_artwork: cannot create %s\n", argv[1]);
    return 1;
  }

  // The pictures of the controls.
  const QImage select = DrawButton(QSize(91, 31), 31, QStringLiteral("SELECT"), kBlack);
  const QImage selectOver = DrawButton(QSize(91, 31), 31, QStringLiteral("SELECT"), QColor(128, 128, 128));
  const QImage update = DrawButton(QSize(91, 34), 33, QStringLiteral("UPDATE"), kBlack);
  const QImage updateOver = DrawButton(QSize(91, 34), 33, QStringLiteral("UPDATE"), QColor(128, 128, 128));
  const QString esc = QStringLiteral("ESC");
  const QString box = QStringLiteral("Program Box");
  const QImage escRadio = DrawRadio(kEscRadioRect, kEscDisc, kEscRow, esc, false);
  const QImage escRadioChecked = DrawRadio(kEscRadioRect, kEscDisc, kEscRow, esc, true);
  const QImage boxRadio = DrawRadio(kBoxRadioRect, kBoxDisc, kBoxRow, box, false);
  const QImage boxRadioChecked = DrawRadio(kBoxRadioRect, kBoxDisc, kBoxRow, box, true);
  const QImage lampRed = DrawLampAt(kAdapterLightRect, kAdapterLamp, kRedLamp, QSize(32, 33));
  const QImage lampGreen = DrawLampAt(kAdapterLightRect, kAdapterLamp, kGreenLamp, QSize(32, 33));
  const QImage lampRedSmall = DrawLampAt(kDeviceLightRect, kDeviceLamp, kRedLamp, QSize(32, 32));

  // The background and its elements.
  auto heading = [](const char* text, const Extent& e) {
    return FitToBox(TextOutline(QString::fromLatin1(text)), e.Area());
  };
  auto lampCaption = [](const char* text, const Extent& row, const Extent& lamp) {
    const QRectF area = row.Area();
    return Caption(QString::fromLatin1(text), area.right(), lamp.Area().center().y(), area.top(), area.bottom());
  };
  const std::vector<Element> elements = {
      {"heading \"Device Selection\"", kHeadingDeviceSelection, {}, {},
       heading("Device Selection", kHeadingDeviceSelection)},
      {"ESC radio", kEscRow, escRadio, kEscRadioRect.topLeft(), {}},
      {"Program Box radio", kBoxRow, boxRadio, kBoxRadioRect.topLeft(), {}},
      {"heading \"Connection Status\"", kHeadingConnectionStatus, {}, {},
       heading("Connection Status", kHeadingConnectionStatus)},
      {"USB Adapter lamp", kAdapterRow, lampRed, kAdapterLightRect.topLeft(),
       lampCaption("USB Adapter", kAdapterRow, kAdapterLamp)},
      {"Device Interface lamp", kDeviceRow, lampRedSmall, kDeviceLightRect.topLeft(),
       lampCaption("Device Interface", kDeviceRow, kDeviceLamp)},
      {"heading \"Select Device Model\"", kHeadingSelectModel, {}, {},
       heading("Select Device Model", kHeadingSelectModel)},
      {"heading \"Update Device Firmware\"", kHeadingUpdateFirmware, {}, {},
       heading("Update Device Firmware", kHeadingUpdateFirmware)},
      {"caption \"Version\"", kCaptionVersion, {}, {}, heading("Version", kCaptionVersion)},
      {"box of versionLabel", kVersionBox, {}, {}, WhiteBox(kVersionBox)},
      {"box of modelLabel", kModelLabelBox, {}, {}, WhiteBox(kModelLabelBox)},
      {"box of modelCombo", kModelComboBox, {}, {}, WhiteBox(kModelComboBox)},
      {"box of firmwareLabel", kFirmwareLabelBox, {}, {}, WhiteBox(kFirmwareLabelBox)},
      {"box of firmwareCombo", kFirmwareComboBox, {}, {}, WhiteBox(kFirmwareComboBox)},
      {"box of statusLine", kStatusBox, {}, {}, WhiteBox(kStatusBox)},
      {"SELECT picture", kSelectPicture, select, kSelectButtonRect.topLeft(), {}},
      {"UPDATE picture", kUpdatePicture, update, kUpdatePicturePos, {}},
  };

  Problems problems;
  for (const Element& element : elements) CheckElement(element, problems);
  CheckDecoration(elements, problems);

  QImage background = Canvas(kBackgroundSize, QImage::Format_RGB32, kBlack);
  {
    QPainter painter(&background);
    DrawArcs(painter);
    DrawBrand(painter);
    for (const Element& element : elements) DrawElement(painter, element);
  }
  CheckComposed(background, elements, problems);

  WriteBitmap(dir, kBitmapBackground, background, 32, problems);
  const std::pair<int, const QImage*> pictures[] = {
      {kBitmapSelect, &select},           {kBitmapSelectOver, &selectOver},
      {kBitmapUpdate, &update},           {kBitmapUpdateOver, &updateOver},
      {kBitmapLampRedSmall, &lampRedSmall}, {kBitmapRadioEsc, &escRadio},
      {kBitmapRadioEscChecked, &escRadioChecked}, {kBitmapRadioBox, &boxRadio},
      {kBitmapRadioBoxChecked, &boxRadioChecked}, {kBitmapLampGreen, &lampGreen},
      {kBitmapLampRed, &lampRed},
  };
  for (const auto& [id, picture] : pictures) WriteBitmap(dir, id, *picture, 24, problems);
  for (int size : kIconAppSizes) WriteIcon(dir, size, problems);
  WriteIconFile(dir, problems);

  for (const std::string& problem : problems.list) std::fprintf(stderr, "make_artwork: %s\n", problem.c_str());
  return problems.list.empty() ? 0 : 1;
}
