#include "ui/skin_button_behaviour.h"

namespace veltaro {

ButtonEffects& ButtonEffects::operator|=(const ButtonEffects& other) {
  takeCapture |= other.takeCapture;
  takeFocus |= other.takeFocus;
  uncheckGroup |= other.uncheckGroup;
  releaseCapture |= other.releaseCapture;
  repaint |= other.repaint;
  clicked |= other.clicked;
  return *this;
}

ButtonEffects SkinButtonBehaviour::Press(bool leaveCancelled) {
  if (hovering_ && leaveCancelled) hovering_ = false;
  ButtonEffects effects;
  // What a plain button does: it takes the pointer and the focus and looks
  // pushed.
  effects.takeCapture = !capture_;
  effects.takeFocus = true;
  capture_ = true;
  pressTracked_ = true;
  pushed_ = true;
  effects.repaint = true;
  mouseDown_ = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::Release(bool over) {
  ButtonEffects effects;
  // A radio is checked before the click reaches the dialog.
  if (kind_ == ButtonKind::kRadio && over) effects |= SetCheck(1);
  mouseDown_ = false;
  effects |= EndPress(over);
  return effects;
}

// Ends a press; it is a click when the button still looks pushed and the
// release happened over it.
ButtonEffects SkinButtonBehaviour::EndPress(bool over) {
  ButtonEffects effects;
  if (!pressTracked_) return effects;
  const bool wasPushed = pushed_;
  effects |= GiveUpCapture();
  effects.clicked = wasPushed && over;
  return effects;
}

// Giving up the pointer ends a press that is still in progress.
ButtonEffects SkinButtonBehaviour::GiveUpCapture() {
  ButtonEffects effects;
  effects.releaseCapture = capture_;
  capture_ = false;
  if (pressTracked_) {
    pressTracked_ = false;
    if (pushed_) {
      pushed_ = false;
      effects.repaint = true;
    }
  }
  return effects;
}

ButtonEffects SkinButtonBehaviour::Move(bool over, bool leaveGranted) {
  ButtonEffects effects;
  if (mouseDown_ && capture_) {
    if (over != pushed_) {
      pushed_ = over;
      effects.repaint = true;
    }
  } else if (!hovering_ && leaveGranted) {
    hovering_ = true;
    effects.repaint = true;
  }
  return effects;
}

ButtonEffects SkinButtonBehaviour::Leave() {
  ButtonEffects effects;
  effects.repaint = hovering_;
  hovering_ = false;
  return effects;
}

ButtonEffects SkinButtonBehaviour::FocusGained() {
  ButtonEffects effects;
  effects.repaint = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::FocusLost() {
  ButtonEffects effects;
  if (capture_) {
    effects |= GiveUpCapture();
    mouseDown_ = false;
  }
  effects.repaint = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::CaptureLost() {
  if (!capture_) return {};
  ButtonEffects effects = GiveUpCapture();
  effects.releaseCapture = false;  // it is gone already
  return effects;
}

ButtonEffects SkinButtonBehaviour::SpaceDown(bool autoRepeat) {
  // Holding the key repeats nothing: the first key-down did it all.
  if (autoRepeat) return {};
  ButtonEffects effects;
  if (kind_ == ButtonKind::kRadio) effects |= SetCheck(1);
  effects.takeCapture = !capture_;
  pressTracked_ = true;
  capture_ = true;
  pushed_ = true;
  effects.repaint = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::SpaceUp() { return EndPress(true); }

ButtonEffects SkinButtonBehaviour::SetCheck(int check) {
  ButtonEffects effects;
  checked_ = kind_ == ButtonKind::kRadio && check != 0;
  // Also when it was checked already: the rest of the group is unchecked.
  effects.uncheckGroup = checked_;
  effects.repaint = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::Uncheck() {
  ButtonEffects effects;
  if (!checked_) return effects;
  checked_ = false;
  effects.repaint = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::SetState(bool pushed) {
  ButtonEffects effects;
  pushed_ = pushed;
  effects.repaint = true;
  return effects;
}

ButtonEffects SkinButtonBehaviour::BeforePaint(bool over) {
  ButtonEffects effects;
  if (mouseDown_ && capture_ && over != pushed_) {
    pushed_ = over;
    effects.repaint = true;
  }
  return effects;
}

// The first rule that applies decides: disabled, pushed or checked, hovering
// (with an over picture), focus (with a focus picture), normal. A look whose
// picture is missing fills the button with the button-face colour.
ButtonLook SkinButtonBehaviour::Look(bool disabled, bool focus,
                                     const ButtonImagesPresent& images) const {
  ButtonLook look;
  if (disabled) {
    look.picture = images.disabled ? ButtonPicture::kDisabled : ButtonPicture::kFace;
    look.captionEmbossed = true;
    look.captionShifted = checked_;
    return look;
  }
  if (pushed_ || checked_) {
    look.picture = images.down ? ButtonPicture::kDown : ButtonPicture::kFace;
    look.captionShifted = true;
  } else if (!images.normal) {
    look.picture = ButtonPicture::kFace;
  } else if (hovering_ && images.over) {
    look.picture = ButtonPicture::kOver;
  } else if (focus && images.focus) {
    look.picture = ButtonPicture::kFocus;
  } else {
    look.picture = ButtonPicture::kNormal;
  }
  return look;
}

}  // namespace veltaro
