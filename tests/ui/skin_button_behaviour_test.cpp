// The skinned button's behaviour, driven by scripted input the way a front
// end forwards it: one table of sequences, each with the picture, the check
// state, the clicks and the group walks it must end with.
#include "ui/skin_button_behaviour.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace veltaro {
namespace {

// A front end in miniature: where the pointer is, who has the focus and the
// pointer, whether a leave notification is pending, and what reached the
// dialog, in order ("post" for a group walk, "click" for BN_CLICKED).
struct FakeFrontEnd {
  explicit FakeFrontEnd(ButtonKind kind) : button(kind) {}

  SkinButtonBehaviour button;
  bool over = false;
  bool focus = false;
  bool capture = false;
  bool leavePending = false;
  bool disabled = false;
  int repaints = 0;
  std::vector<std::string> dialog;

  void Apply(const ButtonEffects& e) {
    if (e.takeCapture) capture = true;
    if (e.takeFocus && !focus) {
      focus = true;
      Apply(button.FocusGained());
    }
    if (e.uncheckGroup) dialog.push_back("post");
    if (e.releaseCapture) capture = false;
    if (e.repaint) ++repaints;
    if (e.clicked) dialog.push_back("click");
  }

  void Press() {
    const bool cancelled = button.Hovering() && leavePending;
    if (cancelled) leavePending = false;
    Apply(button.Press(cancelled));
  }
  void Move() {
    const bool granted = button.WantsLeaveNotification() && over;
    if (granted) leavePending = true;
    Apply(button.Move(over, granted));
  }

  void Step(const std::string& step) {
    if (step == "move") {  // onto the button
      over = true;
      Move();
    } else if (step == "off") {  // onto the dialog
      over = false;
      if (capture) Move();  // moves reach a button that holds the pointer
      if (leavePending) {
        leavePending = false;
        Apply(button.Leave());
      }
    } else if (step == "press") {
      Press();
    } else if (step == "release") {
      Apply(button.Release(over));
    } else if (step == "dclick") {  // press, release, double-click message, release
      Press();
      Apply(button.Release(over));
      Press();
      Apply(button.Release(over));
    } else if (step == "focus") {
      focus = true;
      Apply(button.FocusGained());
    } else if (step == "blur") {
      focus = false;
      Apply(button.FocusLost());
    } else if (step == "steal") {  // another window takes the pointer
      capture = false;
      Apply(button.CaptureLost());
    } else if (step == "space") {
      Apply(button.SpaceDown(false));
    } else if (step == "repeat") {
      Apply(button.SpaceDown(true));
    } else if (step == "unspace") {
      Apply(button.SpaceUp());
    } else if (step == "check") {
      Apply(button.SetCheck(1));
    } else if (step == "uncheck") {
      Apply(button.SetCheck(0));
    } else if (step == "unchecked") {  // WM_SKINBUTTON_UNCHECK from the other radio
      Apply(button.Uncheck());
    } else if (step == "disable") {
      disabled = true;
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
  }
};

struct Script {
  const char* name;
  ButtonKind kind;
  const char* missing;  // pictures left out: normal, down, over, disabled, focus
  const char* steps;
  ButtonPicture picture;
  bool checked;
  const char* dialog;  // what reached the dialog, in order
};

constexpr auto kPush = ButtonKind::kPush;
constexpr auto kRadio = ButtonKind::kRadio;
using P = ButtonPicture;

const Script kScripts[] = {
    // Which picture shows.
    {"normal", kPush, "", "", P::kNormal, false, ""},
    {"hover", kPush, "", "move", P::kOver, false, ""},
    {"hover without over picture", kPush, "over", "move", P::kNormal, false, ""},
    {"hover ends when the pointer leaves", kPush, "", "move off", P::kNormal, false, ""},
    {"focus", kPush, "", "focus", P::kFocus, false, ""},
    {"focus without focus picture", kPush, "focus", "focus", P::kNormal, false, ""},
    {"hover beats focus", kPush, "", "focus move", P::kOver, false, ""},
    {"pushed", kPush, "", "move press", P::kDown, false, ""},
    {"checked", kRadio, "", "check", P::kDown, true, "post"},
    {"checked beats hover", kRadio, "", "check move", P::kDown, true, "post"},
    {"disabled", kPush, "", "disable", P::kDisabled, false, ""},
    {"disabled beats checked", kRadio, "", "check disable", P::kDisabled, true, "post"},
    {"unchecked again", kRadio, "", "check uncheck", P::kNormal, false, "post"},
    {"unchecked by the other radio", kRadio, "", "check unchecked", P::kNormal, false, "post"},
    // A missing picture: the button-face colour.
    {"no normal picture", kPush, "normal", "", P::kFace, false, ""},
    {"no normal picture, hovering", kPush, "normal", "move", P::kFace, false, ""},
    {"no down picture, pushed", kPush, "down", "move press", P::kFace, false, ""},
    {"no disabled picture", kPush, "disabled", "disable", P::kFace, false, ""},
    // Presses and clicks. A press takes the focus and ends the hover.
    {"click", kPush, "", "move press release", P::kFocus, false, "click"},
    {"hover again after the next move", kPush, "", "move press release move", P::kOver, false, "click"},
    {"pushed look follows the pointer off", kPush, "", "move press off", P::kFocus, false, ""},
    {"pushed look follows the pointer back", kPush, "", "move press off move", P::kDown, false, ""},
    {"release off the button: no click", kPush, "", "move press off release", P::kFocus, false, ""},
    {"double-click: two presses, two clicks", kPush, "", "move dclick", P::kFocus, false, "click click"},
    {"focus lost while pressed: no click", kPush, "", "move press blur release", P::kNormal, false, ""},
    {"pointer taken while pressed: no click", kPush, "", "move press steal release", P::kFocus, false, ""},
    {"space key", kPush, "", "focus space unspace", P::kFocus, false, "click"},
    {"space key held looks pushed", kPush, "", "focus space repeat repeat", P::kDown, false, ""},
    {"focus lost while space held: no click", kPush, "", "focus space blur unspace", P::kNormal, false, ""},
    {"push button never checks", kPush, "", "check", P::kNormal, false, ""},
    {"push button click does not check", kPush, "", "move press release", P::kFocus, false, "click"},
    // Radios: checked before the click reaches the dialog.
    {"radio click checks", kRadio, "", "move press release", P::kDown, true, "post click"},
    {"radio already checked stays checked", kRadio, "", "check move press release", P::kDown, true,
     "post post click"},
    {"radio pressed, released off: unchecked", kRadio, "", "move press off release", P::kFocus, false, ""},
    {"radio space checks at key-down", kRadio, "", "focus space", P::kDown, true, "post"},
    {"radio space clicks at key-up", kRadio, "", "focus space unspace", P::kDown, true, "post click"},
    {"radio double-click", kRadio, "", "move dclick", P::kDown, true, "post click post click"},
};

class SkinButtonScript : public testing::TestWithParam<Script> {};

TEST_P(SkinButtonScript, EndsWithItsLookAndNotifications) {
  const Script& s = GetParam();
  FakeFrontEnd front(s.kind);
  const std::string missing = s.missing;
  const ButtonImagesPresent images{missing != "normal", missing != "down", missing != "over",
                                   missing != "disabled", missing != "focus"};
  std::istringstream steps(s.steps);
  for (std::string step; steps >> step;) front.Step(step);

  EXPECT_EQ(front.button.Look(front.disabled, front.focus, images).picture, s.picture);
  EXPECT_EQ(front.button.Checked(), s.checked);
  std::string dialog;
  for (const std::string& d : front.dialog) dialog += (dialog.empty() ? "" : " ") + d;
  EXPECT_EQ(dialog, s.dialog);
  // A press never leaves the pointer held once it has ended.
  if (!front.button.MouseDown()) {
    EXPECT_EQ(front.capture, front.button.HoldsCapture());
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SkinButtonScript, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// The caption moves with the picture: one pixel right and down while pushed
// or checked; embossed while disabled, and then shifted only when checked.
TEST(SkinButtonLook, CaptionFollowsTheState) {
  const ButtonImagesPresent all{true, true, true, true, true};
  struct Row {
    const char* name;
    ButtonKind kind;
    const char* steps;
    ButtonLook look;
  } rows[] = {
      {"normal", kPush, "", {P::kNormal, false, false}},
      {"pushed", kPush, "focus space", {P::kDown, true, false}},
      {"checked", kRadio, "check", {P::kDown, true, false}},
      {"disabled", kPush, "disable", {P::kDisabled, false, true}},
      {"disabled and checked", kRadio, "check disable", {P::kDisabled, true, true}},
  };
  for (const Row& row : rows) {
    FakeFrontEnd front(row.kind);
    std::istringstream steps(row.steps);
    for (std::string step; steps >> step;) front.Step(step);
    EXPECT_EQ(front.button.Look(front.disabled, false, all), row.look) << row.name;
  }
}

// Hovering needs a granted leave notification; without one no hover look,
// and the next move asks again.
TEST(SkinButtonHover, OnlyWithALeaveNotification) {
  SkinButtonBehaviour button(ButtonKind::kPush);
  const ButtonImagesPresent all{true, true, true, true, true};
  EXPECT_TRUE(button.WantsLeaveNotification());
  EXPECT_FALSE(button.Move(true, false).repaint);
  EXPECT_EQ(button.Look(false, false, all).picture, P::kNormal);
  EXPECT_TRUE(button.WantsLeaveNotification());
  EXPECT_TRUE(button.Move(true, true).repaint);
  EXPECT_EQ(button.Look(false, false, all).picture, P::kOver);
  EXPECT_FALSE(button.WantsLeaveNotification());
  // While a press holds the pointer, moves drive the pushed look instead.
  button.Press(true);
  EXPECT_FALSE(button.WantsLeaveNotification());
  EXPECT_TRUE(button.Move(false, false).repaint);
  EXPECT_FALSE(button.Pushed());
}

// A repaint while a press holds the pointer catches up with where the
// pointer is, even when no move has said so.
TEST(SkinButtonPaint, PushedLookCatchesUpBeforePainting) {
  SkinButtonBehaviour button(ButtonKind::kPush);
  button.Press(false);
  EXPECT_TRUE(button.Pushed());
  EXPECT_FALSE(button.BeforePaint(true).repaint);
  EXPECT_TRUE(button.BeforePaint(false).repaint);
  EXPECT_FALSE(button.Pushed());
  button.Release(false);
  EXPECT_FALSE(button.BeforePaint(true).repaint);  // no press: nothing to follow
  EXPECT_FALSE(button.Pushed());
}

// On a radio's release the group walk comes before the click, and the
// pointer is given back first.
TEST(SkinButtonRadio, ReleaseChecksThenClicks) {
  SkinButtonBehaviour radio(ButtonKind::kRadio);
  const ButtonEffects press = radio.Press(false);
  EXPECT_TRUE(press.takeCapture);
  EXPECT_TRUE(press.takeFocus);
  const ButtonEffects release = radio.Release(true);
  EXPECT_TRUE(release.uncheckGroup);
  EXPECT_TRUE(release.releaseCapture);
  EXPECT_TRUE(release.clicked);
  EXPECT_TRUE(radio.Checked());
}

}  // namespace
}  // namespace veltaro
