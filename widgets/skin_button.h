// CxSkinButton: a button that paints itself entirely from pictures, one per
// look (normal, pushed or checked, hover, disabled, focus), and keeps radio
// behaviour for a control made from an automatic radio button.
//
// The behaviour is that of a dialog button whose owner draws it:
// - a left press pushes the button, takes the focus and tracks the pointer:
//   the pushed look follows it on and off the button; a release over the
//   button emits clicked(); a double-click counts as a second press;
// - the space key pushes it, and its release emits clicked();
// - losing the focus during a press ends the press without a click;
// - a radio is checked by a release over it or by the space key going down,
//   before clicked() reaches the dialog; checking it posts
//   WM_SKINBUTTON_UNCHECK to every other control of its dialog group (see
//   dialog_controls.h), so the radio that was checked repaints unchecked only
//   after the click has been handled;
// - the checked state lives only in the button (SetCheck/GetCheck); a push
//   button never becomes checked.
#pragma once

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace veltaro {

// The template types of the buttons a CxSkinButton is made from.
enum class ButtonType : int {
  kPushButton = 0,
  kDefPushButton = 1,
  kAutoRadioButton = 9,
};

// How a skinned button behaves: as a push button or as a radio button.
enum class ButtonKind { kPush, kRadio };

// Posted by a radio that becomes checked to the other controls of its group.
inline constexpr QEvent::Type WM_SKINBUTTON_UNCHECK = static_cast<QEvent::Type>(0x0500);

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
  bool GetState() const { return pushed; }

  // The caption, drawn centred on one line over the picture. Empty by default.
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return caption; }

  // Colour of the caption; the palette's button-text colour by default.
  void SetTextColor(const QColor& colour);

  ButtonKind Kind() const { return kind; }

  QSize sizeHint() const override;

 signals:
  // BN_CLICKED: a press completed by a release over the button, or a space
  // key press and release.
  void clicked();

 protected:
  // Classifies the control by its template type.
  void PreSubclassWindow(ButtonType templateType);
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
  void OnLButtonDown(QMouseEvent* event);
  void OnUncheck();
  bool PointerIsOverThis(const QPoint& globalPos) const;
  void DrawPicture(QPainter& painter, const QRect& itemRect, const QImage& picture);
  void DrawCaption(QPainter& painter, const QRect& textRect, const QColor& colour);

  // What a plain dialog button does with its input: capture and tracking of
  // a press, the pushed look, and the click.
  void StandardPress();
  void StandardMove(const QMouseEvent* event);
  void StandardRelease(bool overButton);
  void ReleaseCapture();
  // Leave notifications, granted once per request.
  bool TrackLeave(const QPoint& globalPos);
  bool CancelLeave();

  ButtonKind kind = ButtonKind::kPush;
  bool checked = false;
  bool hovering = false;   // over the button, with a leave notification pending
  bool mouseDown = false;  // set by a left press, cleared on release or focus loss
  QImage normalImage;
  QImage downImage;
  QImage overImage;
  QImage disabledImage;
  QImage focusImage;
  QColor textColor;
  QString caption;

  bool pushed = false;        // the pushed look
  bool pressTracked = false;  // a press (mouse or space key) is in progress
  bool capture = false;       // the button holds the pointer for that press
  bool leaveRequested = false;
};

}  // namespace veltaro
