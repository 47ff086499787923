// How a skinned button behaves, without any toolkit: which picture it shows
// in which state, and what each input does to it. A front end keeps one of
// these per button, forwards the button's input to it, carries out the
// effects it answers with, and draws the look it names.
//
// The rules are those of a dialog button whose owner draws it, with radio
// behaviour kept for a control made from an automatic radio button:
// - a left press pushes the button, takes the focus and the pointer; while
//   the pointer is held the pushed look follows it on and off the button; a
//   release over the pushed button is a click; a double-click is a second
//   press;
// - the space key pushes the button, its release clicks it;
// - losing the focus while the button holds the pointer ends the press
//   without a click;
// - hovering starts with the first move over the button (once a leave
//   notification has been granted) and ends with the leave notification or a
//   press;
// - a radio is checked by a release over it or by the space key going down,
//   before the click; checking it unchecks the rest of its dialog group
//   through posted WM_SKINBUTTON_UNCHECK messages. A push button never
//   becomes checked.
#pragma once

namespace veltaro {

// The template types a skinned button is made from.
enum class ButtonType : int {
  kPushButton = 0,
  kDefPushButton = 1,
  kAutoRadioButton = 9,
};

// How a skinned button behaves: as a push button or as a radio button.
enum class ButtonKind { kPush, kRadio };

// Posted by a radio that becomes checked to the other controls of its group
// (WM_USER + 0x100); both parameters 0, result 0.
inline constexpr unsigned kSkinButtonUncheckMessage = 0x0500;

// The template type decides the behaviour; the owner-drawn type replaces it.
constexpr ButtonKind KindOf(ButtonType templateType) {
  return templateType == ButtonType::kAutoRadioButton ? ButtonKind::kRadio : ButtonKind::kPush;
}

// What the front end does after an input, in this order: take the pointer,
// take the focus, post the uncheck message through the group, give the
// pointer back, repaint, and last tell the dialog of the click.
struct ButtonEffects {
  bool takeCapture = false;
  bool takeFocus = false;
  bool uncheckGroup = false;
  bool releaseCapture = false;
  bool repaint = false;
  bool clicked = false;

  ButtonEffects& operator|=(const ButtonEffects& other);
};

// The pictures a button was given, as far as they exist.
struct ButtonImagesPresent {
  bool normal = true;
  bool down = true;
  bool over = true;
  bool disabled = true;
  bool focus = false;
};

enum class ButtonPicture { kNormal, kDown, kOver, kDisabled, kFocus, kFace };

// What to draw: one picture (kFace: fill with the button-face colour, for a
// look whose picture is missing) and the caption, shifted one pixel right
// and down while pushed or checked, embossed while disabled.
struct ButtonLook {
  ButtonPicture picture = ButtonPicture::kNormal;
  bool captionShifted = false;
  bool captionEmbossed = false;

  bool operator==(const ButtonLook&) const = default;
};

class SkinButtonBehaviour {
 public:
  explicit SkinButtonBehaviour(ButtonKind kind) : kind_(kind) {}

  ButtonKind Kind() const { return kind_; }
  bool Checked() const { return checked_; }
  bool Hovering() const { return hovering_; }
  bool MouseDown() const { return mouseDown_; }
  bool Pushed() const { return pushed_; }
  bool HoldsCapture() const { return capture_; }

  // ---- Input. `over`: the window under the pointer is this button. ----
  // A left press or a double-click. `leaveCancelled`: the front end had a
  // leave notification pending (Hovering()) and cancelled it.
  ButtonEffects Press(bool leaveCancelled);
  ButtonEffects Release(bool over);
  // A pointer move. Before it, the front end asks for a leave notification
  // when WantsLeaveNotification() says so; `leaveGranted` tells the answer.
  bool WantsLeaveNotification() const { return !(mouseDown_ && capture_) && !hovering_; }
  ButtonEffects Move(bool over, bool leaveGranted);
  ButtonEffects Leave();
  ButtonEffects FocusGained();
  ButtonEffects FocusLost();
  // Another window took the pointer: the press ends without a click.
  ButtonEffects CaptureLost();
  ButtonEffects SpaceDown(bool autoRepeat);
  ButtonEffects SpaceUp();
  // BM_SETCHECK, WM_SKINBUTTON_UNCHECK, BM_SETSTATE.
  ButtonEffects SetCheck(int check);
  ButtonEffects Uncheck();
  ButtonEffects SetState(bool pushed);
  // Just before painting: while a press holds the pointer the pushed look
  // follows where the pointer is now, even if no move has told us yet.
  ButtonEffects BeforePaint(bool over);

  // ---- Output ----
  ButtonLook Look(bool disabled, bool focus, const ButtonImagesPresent& images) const;

 private:
  ButtonEffects EndPress(bool over);
  ButtonEffects GiveUpCapture();

  ButtonKind kind_;
  bool checked_ = false;
  bool hovering_ = false;     // over the button, with a leave notification pending
  bool mouseDown_ = false;    // set by a left press, cleared on release or focus loss
  bool pushed_ = false;       // the pushed look
  bool pressTracked_ = false; // a press (pointer or space key) is in progress
  bool capture_ = false;      // the button holds the pointer for that press
};

}  // namespace veltaro
