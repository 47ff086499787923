// CxSkinButton: a button that paints itself entirely from pictures, one per
// look (normal, pushed or checked, hover, disabled, focus), and keeps radio
// behaviour for a control made from an automatic radio button.
//
// The behaviour (which picture for which state, what each input does) is
// SkinButtonBehaviour's, shared with every front end; this widget forwards
// Qt's input to it, carries out what it answers (focus, the group walk
// posting WM_SKINBUTTON_UNCHECK, repaints, clicked()) and draws the look it
// names.
#pragma once

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QString>
#include <QWidget>

#include "ui/skin_button_behaviour.h"

class QPainter;

namespace veltaro {

// Posted by a radio that becomes checked to the other controls of its group.
inline constexpr QEvent::Type WM_SKINBUTTON_UNCHECK =
    static_cast<QEvent::Type>(kSkinButtonUncheckMessage);

class CxSkinButton : public QWidget {
  Q_OBJECT

 public:
  // The state bits a paint hands to DrawItem.
  struct ItemState {
    bool selected = false;  // pushed
    bool disabled = false;
    bool focus = false;
  };

  // Creates the button for a control of the given template type. Push types
  // take part in the tab order; radios take the focus only when clicked.
  explicit CxSkinButton(ButtonType templateType, QWidget* parent = nullptr);
  ~CxSkinButton() override;

  // The pictures, by resource id, for the normal, pushed (and checked),
  // hover, disabled and focus looks; focus 0 means none. Pictures are drawn
  // unscaled from the top-left corner; a look without a picture fills the
  // button with the button-face colour.
  void SetImages(int normal, int down, int over, int disabled, int focus = 0);

  // BM_SETCHECK: checks a radio (check != 0) or unchecks it; a checked radio
  // unchecks the rest of its dialog group. Push buttons stay unchecked.
  void SetCheck(int check);
  // BM_GETCHECK: 1 when checked, else 0.
  int GetCheck() const;

  // BM_SETSTATE / BM_GETSTATE: the pushed look.
  void SetState(bool pushed);
  bool GetState() const { return behaviour.Pushed(); }

  // The caption, drawn centred on one line over the picture. Empty by default.
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return caption; }

  // Colour of the caption; the palette's button-text colour by default.
  void SetTextColor(const QColor& colour);

  ButtonKind Kind() const { return behaviour.Kind(); }

  QSize sizeHint() const override;

 signals:
  // BN_CLICKED: a press completed by a release over the button, or a space
  // key press and release.
  void clicked();

 protected:
  // Paints the look that `state` and the button's own flags select.
  virtual void DrawItem(QPainter& painter, const QRect& itemRect, ItemState state);

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnLButtonDown();
  // Carries out what the behaviour answered to an input.
  void Apply(const ButtonEffects& effects);
  void UncheckGroup();
  bool PointerIsOverThis(const QPoint& globalPos) const;
  void DrawPicture(QPainter& painter, const QRect& itemRect, const QImage& picture);
  void DrawCaption(QPainter& painter, const QRect& textRect, const QColor& colour);

  SkinButtonBehaviour behaviour;
  QImage normalImage;
  QImage downImage;
  QImage overImage;
  QImage disabledImage;
  QImage focusImage;
  QColor textColor;
  QString caption;
  bool leaveRequested = false;  // a leave notification is pending
};

}  // namespace veltaro
