// The table of control rectangles: every control of the main window once,
// inside the client area, and the four skinned buttons with their pictures.
#include "ui/control_layout.h"

#include <gtest/gtest.h>

#include <set>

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

}  // namespace
}  // namespace veltaro
