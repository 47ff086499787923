#include "widgets/skin_button.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "resources/resource_table.h"
#include "widgets/dialog_controls.h"

namespace veltaro {
namespace {

// Reserves the number of WM_SKINBUTTON_UNCHECK, so that no other part of the
// program is handed it for an event type of its own.
void ReserveUncheckEventType() {
  [[maybe_unused]] static const int reserved = QEvent::registerEventType(WM_SKINBUTTON_UNCHECK);
}

}  // namespace

CxSkinButton::CxSkinButton(ButtonType templateType, QWidget* parent) : QWidget(parent) {
  ReserveUncheckEventType();
  PreSubclassWindow(templateType);
  // Moves without a button held arrive too: they drive the hover look.
  setMouseTracking(true);
  // Push buttons are tab stops; radios take the focus only when clicked.
  setFocusPolicy(kind == ButtonKind::kPush ? Qt::StrongFocus : Qt::ClickFocus);
  textColor = palette().color(QPalette::Active, QPalette::ButtonText);
}

CxSkinButton::~CxSkinButton() = default;

void CxSkinButton::PreSubclassWindow(ButtonType templateType) {
  // The button paints itself from here on; its template type only decides
  // how it behaves.
  kind = templateType == ButtonType::kAutoRadioButton ? ButtonKind::kRadio : ButtonKind::kPush;
}

void CxSkinButton::SetImages(int normal, int down, int over, int disabled, int focus) {
  normalImage = LoadBitmap(normal);
  downImage = LoadBitmap(down);
  overImage = LoadBitmap(over);
  disabledImage = LoadBitmap(disabled);
  focusImage = focus != 0 ? LoadBitmap(focus) : QImage();
  update();
}

void CxSkinButton::SetCheck(int check) {
  checked = kind == ButtonKind::kRadio && check != 0;
  if (checked) {
    // Uncheck the rest of the group. The messages are posted, so the other
    // radios change only after the current input has been handled. The walk
    // ends back at this button, or at the first control met again when this
    // button itself is passed over (hidden or disabled).
    QWidget* dialog = parentWidget();
    QWidget* firstMet = nullptr;
    for (QWidget* control = GetNextDlgGroupItem(dialog, this);
         control != nullptr && control != this && control != firstMet;
         control = GetNextDlgGroupItem(dialog, control)) {
      if (firstMet == nullptr) firstMet = control;
      QCoreApplication::postEvent(control, new QEvent(WM_SKINBUTTON_UNCHECK));
    }
  }
  update();
}

int CxSkinButton::GetCheck() const { return checked ? 1 : 0; }

void CxSkinButton::SetState(bool pushedLook) {
  pushed = pushedLook;
  update();
}

void CxSkinButton::SetWindowText(const QString& text) {
  caption = text;
  update();
}

void CxSkinButton::SetTextColor(const QColor& colour) {
  textColor = colour;
  update();
}

QSize CxSkinButton::sizeHint() const { return normalImage.isNull() ? QSize(75, 23) : normalImage.size(); }

// ---- Painting ---------------------------------------------------------------

void CxSkinButton::paintEvent(QPaintEvent* /*event*/) {
  // While a press holds the pointer, the pushed look follows where the pointer
  // is now, even if no move has told us yet.
  if (mouseDown && capture) {
    const bool over = PointerIsOverThis(QCursor::pos());
    if (over != pushed) pushed = over;
  }
  QPainter painter(this);
  DrawItem(painter, rect(), ItemState{pushed, !isEnabled(), hasFocus()});
}

void CxSkinButton::DrawItem(QPainter& painter, const QRect& itemRect, ItemState state) {
  const QPalette& colours = palette();
  QRect textRect = itemRect.adjusted(2, 0, -2, 0);

  if (state.disabled) {
    DrawPicture(painter, itemRect, disabledImage);
    // Embossed caption: a highlight below and right of the grey text.
    const QRect lit = checked ? textRect.translated(1, 1) : textRect;
    DrawCaption(painter, lit, colours.color(QPalette::Active, QPalette::Light));
    DrawCaption(painter, lit.translated(-1, -1), colours.color(QPalette::Disabled, QPalette::ButtonText));
    return;
  }

  if (state.selected || checked) {
    DrawPicture(painter, itemRect, downImage);
    textRect.translate(1, 1);
  } else if (normalImage.isNull()) {
    DrawPicture(painter, itemRect, normalImage);
  } else if (hovering && !overImage.isNull()) {
    DrawPicture(painter, itemRect, overImage);
  } else if (state.focus && !focusImage.isNull()) {
    DrawPicture(painter, itemRect, focusImage);
  } else {
    DrawPicture(painter, itemRect, normalImage);
  }
  DrawCaption(painter, textRect, textColor);
}

// Copies the picture unscaled from its top-left corner; where it is smaller
// than the button, what lies beneath the button shows. No picture: the
// button-face colour fills the button.
void CxSkinButton::DrawPicture(QPainter& painter, const QRect& itemRect, const QImage& picture) {
  if (picture.isNull()) {
    painter.fillRect(itemRect, palette().color(QPalette::Active, QPalette::Button));
    return;
  }
  painter.drawImage(itemRect.topLeft(), picture, QRect(QPoint(0, 0), itemRect.size()) & picture.rect());
}

void CxSkinButton::DrawCaption(QPainter& painter, const QRect& textRect, const QColor& colour) {
  if (caption.isEmpty()) return;
  painter.setPen(colour);
  painter.setFont(font());
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, caption);
}

bool CxSkinButton::PointerIsOverThis(const QPoint& globalPos) const {
  // The topmost control of this window under the pointer.
  QWidget* top = window();
  const QPoint local = top->mapFromGlobal(globalPos);
  if (!top->rect().contains(local)) return false;
  const QWidget* hit = top->childAt(local);
  return hit == this || (hit == nullptr && top == this);
}

// ---- Input ------------------------------------------------------------------

bool CxSkinButton::event(QEvent* event) {
  if (event->type() == WM_SKINBUTTON_UNCHECK) {
    OnUncheck();
    return true;
  }
  return QWidget::event(event);
}

void CxSkinButton::OnUncheck() {
  if (!checked) return;
  checked = false;
  update();
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  OnLButtonDown(event);
}

// A double-click is a second press.
void CxSkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  OnLButtonDown(event);
}

void CxSkinButton::OnLButtonDown(QMouseEvent* /*event*/) {
  if (hovering && CancelLeave()) hovering = false;
  StandardPress();
  mouseDown = true;
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  // A radio is checked before the click reaches the dialog.
  if (kind == ButtonKind::kRadio && PointerIsOverThis(event->globalPosition().toPoint())) SetCheck(1);
  mouseDown = false;
  StandardRelease(rect().contains(event->position().toPoint()));
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint globalPos = event->globalPosition().toPoint();
  if (mouseDown && capture) {
    const bool over = PointerIsOverThis(globalPos);
    if (over != pushed) SetState(over);
  } else if (!hovering && TrackLeave(globalPos)) {
    hovering = true;
    update();
  }
  StandardMove(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
  if (leaveRequested) {
    leaveRequested = false;
    hovering = false;
    update();
  }
  QWidget::leaveEvent(event);
}

void CxSkinButton::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

// Losing the focus ends a press: no click follows.
void CxSkinButton::focusOutEvent(QFocusEvent* event) {
  if (capture) {
    ReleaseCapture();
    mouseDown = false;
  }
  update();
  QWidget::focusOutEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Holding the key repeats nothing: the first key-down did it all.
  if (event->isAutoRepeat()) return;
  if (kind == ButtonKind::kRadio) SetCheck(1);
  pressTracked = true;
  capture = true;
  SetState(true);
}

void CxSkinButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  if (event->isAutoRepeat()) return;
  StandardRelease(true);
}

void CxSkinButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

// ---- A plain button's own handling -----------------------------------------

void CxSkinButton::StandardPress() {
  capture = true;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  pressTracked = true;
  SetState(true);
}

void CxSkinButton::StandardMove(const QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && capture) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != pushed) SetState(inside);
  }
}

// Ends a press; it is a click when the button still looks pushed and the
// release happened over it.
void CxSkinButton::StandardRelease(bool overButton) {
  if (!pressTracked) return;
  pressTracked = false;
  const bool wasPushed = pushed;
  if (wasPushed) SetState(false);
  ReleaseCapture();
  if (wasPushed && overButton) emit clicked();
}

// Giving up the pointer ends a press that is still in progress.
void CxSkinButton::ReleaseCapture() {
  capture = false;
  if (pressTracked) {
    pressTracked = false;
    if (pushed) SetState(false);
  }
}

// A leave notification is granted while the pointer is over the button.
bool CxSkinButton::TrackLeave(const QPoint& globalPos) {
  if (!PointerIsOverThis(globalPos)) return false;
  leaveRequested = true;
  return true;
}

bool CxSkinButton::CancelLeave() {
  leaveRequested = false;
  return true;
}

}  // namespace veltaro
