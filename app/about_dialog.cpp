#include "app/about_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "ui/about_box.h"
#include "ui/resource_ids.h"
#include "resources/resource_table.h"

namespace veltaro {
namespace {

// Converts dialog units of the box's font to pixels, as a dialog template
// does: a horizontal unit is a quarter of the average character width, a
// vertical unit an eighth of the character height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) : metrics_(font) {}
  QRect Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
  }
  int X(int units) const { return units * metrics_.averageCharWidth() / 4; }
  int Y(int units) const { return units * metrics_.height() / 8; }

 private:
  QFontMetrics metrics_;
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromStdU16String(kAboutCaption));
  QFont font("MS Shell Dlg");
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  setFont(font);
  const DialogUnits du(font);
  setFixedSize(du.X(170), du.Y(62));

  auto* icon = new QLabel(this);
  icon->setGeometry(du.Rect(14, 14, 21, 20));
  icon->setPixmap(LoadIcon(kIconApp).pixmap(32, 32));

  auto* text = new QLabel(QString::fromStdU16String(kAboutVersionText), this);
  text->setTextFormat(Qt::PlainText);  // no access-key processing
  text->setGeometry(du.Rect(42, 14, 114, 8));
  text->setMinimumHeight(QFontMetrics(font).height());

  auto* ok = new QPushButton(QString::fromStdU16String(kAboutOk), this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  ok->setGeometry(du.Rect(113, 41, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace veltaro
