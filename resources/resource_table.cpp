/*
 * Turns numeric ids into pictures, icons and strings. LoadBitmap looks in the override table
 * first, and only then checks the id against kBitmapIds and reads the picture from Qt's resources.
 * It keeps no copy, so a lookup without an override decodes the file again.
 */
#include "resources/resource_table.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <iterator>

#include "ui/resource_ids.h"

namespace veltaro {
namespace {

QHash<int, QImage>& Overrides() {
  static QHash<int, QImage> overrides;
  return overrides;
}

bool IsBitmapId(int id) {
  return std::find(std::begin(kBitmapIds), std::end(kBitmapIds), id) != std::end(kBitmapIds);
}

}  // namespace

QString BitmapResourcePath(int id) {
  if (!IsBitmapId(id)) return {};
  return QStringLiteral(":/veltaro/bitmap_%1.bmp").arg(id);
}

QImage LoadBitmap(int id) {
  const auto overridden = Overrides().constFind(id);
  // Tests for the entry, not for a null image: a null override is returned as it is and does not
  // fall through to the resource.
  if (overridden != Overrides().constEnd()) return *overridden;
  const QString path = BitmapResourcePath(id);
  return path.isEmpty() ? QImage() : QImage(path, "BMP");
}

QIcon LoadIcon(int id) {
  if (id != kIconApp) return {};
  QIcon icon;
  for (int size : kIconAppSizes) {
    icon.addFile(QStringLiteral(":/veltaro/icon_%1_%2.png").arg(id).arg(size), QSize(size, size));
  }
  return icon;
}

QString LoadString(int id) {
  switch (id) {
    case kStringAboutItem:
      return QStringLiteral("关于 VeltaroPCLink(&A)...");
    case kStringFeedItem:
      return QString::fromUtf16(kFeedItemText);
    default:
      return {};
  }
}

void OverrideBitmap(int id, const QImage& image) { Overrides().insert(id, image); }

void ClearBitmapOverrides() { Overrides().clear(); }

}  // namespace veltaro
