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

// The template type only decides how the button behaves; it paints itself.
CxSkinButton::CxSkinButton(ButtonType templateType, QWidget* parent)
    : QWidget(parent), behaviour(KindOf(templateType)) {
  ReserveUncheckEventType();
  // Moves without a button held arrive too: they drive the hover look.
  setMouseTracking(true);
  // Push buttons are tab stops; radios take the focus only when clicked.
  setFocusPolicy(behaviour.Kind() == ButtonKind::kPush ? Qt::StrongFocus : Qt::ClickFocus);
  textColor = palette().color(QPalette::Active, QPalette::ButtonText);
}

CxSkinButton::~CxSkinButton() = default;

void CxSkinButton::SetImages(int normal, int down, int over, int disabled, int focus) {
  normalImage = LoadBitmap(normal);
  downImage = LoadBitmap(down);
  overImage = LoadBitmap(over);
  disabledImage = LoadBitmap(disabled);
  focusImage = focus != 0 ? LoadBitmap(focus) : QImage();
  update();
}

void CxSkinButton::SetCheck(int check) { Apply(behaviour.SetCheck(check)); }

int CxSkinButton::GetCheck() const { return behaviour.Checked() ? 1 : 0; }

void CxSkinButton::SetState(bool pushedLook) { Apply(behaviour.SetState(pushedLook)); }

void CxSkinButton::SetWindowText(const QString& text) {
  caption = text;
  update();
}

void CxSkinButton::SetTextColor(const QColor& colour) {
  textColor = colour;
  update();
}

QSize CxSkinButton::sizeHint() const { return normalImage.isNull() ? QSize(75, 23) : normalImage.size(); }

void CxSkinButton::Apply(const ButtonEffects& effects) {
  // Qt grabs and releases the pointer with the button itself.
  if (effects.takeFocus && !hasFocus()) setFocus(Qt::MouseFocusReason);
  if (effects.uncheckGroup) UncheckGroup();
  if (effects.repaint) update();
  if (effects.clicked) emit clicked();
}

// The messages are posted, so the other radios change only after the current
// input has been handled. The walk ends back at this button, or at the first
// control met again when this button itself is passed over (hidden or
// disabled).
void CxSkinButton::UncheckGroup() {
  QWidget* dialog = parentWidget();
  QWidget* firstMet = nullptr;
  for (QWidget* control = GetNextDlgGroupItem(dialog, this);
       control != nullptr && control != this && control != firstMet;
       control = GetNextDlgGroupItem(dialog, control)) {
    if (firstMet == nullptr) firstMet = control;
    QCoreApplication::postEvent(control, new QEvent(WM_SKINBUTTON_UNCHECK));
  }
}

// ---- Painting ---------------------------------------------------------------

void CxSkinButton::paintEvent(QPaintEvent* /*event*/) {
  behaviour.BeforePaint(PointerIsOverThis(QCursor::pos()));
  QPainter painter(this);
  DrawItem(painter, rect(), ItemState{behaviour.Pushed(), !isEnabled(), hasFocus()});
}

void CxSkinButton::DrawItem(QPainter& painter, const QRect& itemRect, ItemState state) {
  const ButtonImagesPresent present{!normalImage.isNull(), !downImage.isNull(), !overImage.isNull(),
                                    !disabledImage.isNull(), !focusImage.isNull()};
  const ButtonLook look = behaviour.Look(state.disabled, state.focus, present);
  const QImage* pictures[] = {&normalImage, &downImage, &overImage, &disabledImage, &focusImage};
  const QImage none;
  const QImage& picture =
      look.picture == ButtonPicture::kFace ? none : *pictures[static_cast<int>(look.picture)];
  DrawPicture(painter, itemRect, picture);

  QRect textRect = itemRect.adjusted(2, 0, -2, 0);
  if (look.captionShifted) textRect.translate(1, 1);
  if (look.captionEmbossed) {
    // A highlight below and right of the grey text.
    const QPalette& colours = palette();
    DrawCaption(painter, textRect, colours.color(QPalette::Active, QPalette::Light));
    DrawCaption(painter, textRect.translated(-1, -1), colours.color(QPalette::Disabled, QPalette::ButtonText));
    return;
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
    Apply(behaviour.Uncheck());
    return true;
  }
  return QWidget::event(event);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  OnLButtonDown();
}

// A double-click is a second press.
void CxSkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  OnLButtonDown();
}

void CxSkinButton::OnLButtonDown() {
  // Cancelling the pending leave notification always succeeds here.
  const bool cancelled = behaviour.Hovering();
  if (cancelled) leaveRequested = false;
  Apply(behaviour.Press(cancelled));
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  Apply(behaviour.Release(PointerIsOverThis(event->globalPosition().toPoint())));
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint globalPos = event->globalPosition().toPoint();
  const bool over = PointerIsOverThis(globalPos);
  // A leave notification is granted while the pointer is over the button.
  bool granted = false;
  if (behaviour.WantsLeaveNotification() && over) {
    leaveRequested = true;
    granted = true;
  }
  Apply(behaviour.Move(over, granted));
}

void CxSkinButton::leaveEvent(QEvent* event) {
  if (leaveRequested) {
    leaveRequested = false;
    Apply(behaviour.Leave());
  }
  QWidget::leaveEvent(event);
}

void CxSkinButton::focusInEvent(QFocusEvent* event) {
  Apply(behaviour.FocusGained());
  QWidget::focusInEvent(event);
}

// Losing the focus ends a press: no click follows.
void CxSkinButton::focusOutEvent(QFocusEvent* event) {
  Apply(behaviour.FocusLost());
  QWidget::focusOutEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(event);
    return;
  }
  Apply(behaviour.SpaceDown(event->isAutoRepeat()));
}

void CxSkinButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  if (event->isAutoRepeat()) return;
  Apply(behaviour.SpaceUp());
}

void CxSkinButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

}  // namespace veltaro
