// The program's resources by numeric id (see resource_ids.h): pictures, the
// application icon and the string table. The pictures and the icon are
// compiled into the program, so every lookup of a known id succeeds.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace veltaro {

// The picture with this id, as drawn (bitmap 130 in a 32-bit format, the others
// 24-bit pictures read into RGB32). Null when there is no such picture.
QImage LoadBitmap(int id);

// The icon with this id, holding every size it comes in. Null when unknown.
QIcon LoadIcon(int id);

// The string with this id; empty when unknown.
QString LoadString(int id);

// Path of the picture's file in Qt's resource system (":/..."), for code that
// needs the file itself; empty when unknown.
QString BitmapResourcePath(int id);

// Test seam: a picture put here is what LoadBitmap returns for its id (a null
// image makes the id look missing) until the overrides are cleared. For use
// from the GUI thread only.
void OverrideBitmap(int id, const QImage& image);
void ClearBitmapOverrides();

}  // namespace veltaro
