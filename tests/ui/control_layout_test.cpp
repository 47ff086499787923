// The table of control rectangles: every control of the main window once,
// inside the client area, and the four skinned buttons with their pictures.
#include "ui/control_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace veltaro {
namespace {

TEST(ControlLayout, EveryControlOnceInsideTheClientArea) {
  std::set<int> ids;
  for (const ControlRect& c : kControlLayout) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_GE(c.x, 0) << c.id;
    EXPECT_GE(c.y, 0) << c.id;
    EXPECT_LE(c.Right(), kClientWidth) << c.id;
    EXPECT_LE(c.Bottom(), kClientHeight) << c.id;
  }
  EXPECT_EQ(ids, (std::set<int>{kModelCombo, kFirmwareCombo, kVersionLabel, kStatusLine,
                                kSelectButton, kUpdateButton, kAdapterLight, kDeviceLight,
                                kEscRadio, kBoxRadio, kModelLabel, kFirmwareLabel}));
}

TEST(ControlLayout, LookupByIdAndUnknownIds) {
  EXPECT_EQ(LayoutOf(kSelectButton).x, 420);
  EXPECT_EQ(LayoutOf(kUpdateButton).y, 340);
  EXPECT_EQ(LayoutOf(kStatusLine).width, 750);
  EXPECT_EQ(LayoutOf(4242).width, 0);
}

// Buttons carry pictures; radios show their checked picture when down.
TEST(ControlLayout, SkinnedButtonsHaveTheirPictures) {
  for (const ButtonImageSet& set : kButtonImages) {
    const ControlRect place = LayoutOf(set.id);
    EXPECT_TRUE(place.kind == ControlKind::kRadio || place.kind == ControlKind::kPushButton) << set.id;
    EXPECT_NE(set.normal, 0);
    if (place.kind == ControlKind::kRadio) {
      EXPECT_NE(set.down, set.normal) << set.id;
      EXPECT_EQ(set.focus, set.normal) << set.id;
    } else {
      EXPECT_EQ(set.down, set.normal) << set.id;
      EXPECT_EQ(set.focus, 0) << set.id;
    }
  }
}

// The layout moves every control once: the radios, lamps, labels and
// lists first, the two push buttons last (after the lists' window texts).
TEST(ControlLayout, TheLayoutMovesEachControlOnceButtonsLast) {
  std::set<int> moved;
  for (const ControlRect& place : kControlLayout) EXPECT_TRUE(moved.insert(place.id).second) << place.id;
  EXPECT_EQ(moved.size(), kDialogControlCount);
  EXPECT_EQ(kControlLayout[kDialogControlCount - 2].id, kSelectButton);
  EXPECT_EQ(kControlLayout[kDialogControlCount - 1].id, kUpdateButton);
  EXPECT_EQ(kControlLayout[0].id, kEscRadio);
}

// Template order decides the dialog groups: the group that statusLine opens
// runs through both radios and holds no other button, and SELECT is the
// one default button.
TEST(ControlLayout, GroupsOfTheTemplate) {
  std::vector<int> groupStarts;
  int defaults = 0;
  int radiosInStatusGroup = 0;
  bool inStatusGroup = false;
  for (const DialogControl& control : kDialogControls) {
    if (control.groupStart) {
      groupStarts.push_back(control.id);
      inStatusGroup = control.id == kStatusLine;
    }
    if (control.defaultButton) ++defaults;
    if (inStatusGroup && control.kind == ControlKind::kRadio) ++radiosInStatusGroup;
    if (inStatusGroup) {
      EXPECT_NE(control.kind, ControlKind::kPushButton) << control.id;
    }
    EXPECT_EQ(control.picture != 0, control.kind == ControlKind::kLamp) << control.id;
    EXPECT_EQ(control.placed.id, control.id);
    EXPECT_EQ(control.placed.kind, control.kind) << control.id;
  }
  EXPECT_EQ(groupStarts, (std::vector<int>{kVersionLabel, kStatusLine, kModelLabel, kFirmwareLabel}));
  EXPECT_EQ(radiosInStatusGroup, 2);
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(ControlOf(kSelectButton).defaultButton);
  EXPECT_EQ(ControlOf(4242).layoutStep, -1);
}

}  // namespace
}  // namespace veltaro
