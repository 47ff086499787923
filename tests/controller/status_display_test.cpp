// What the status display shows at each link stage, for both device kinds,
// driven through the controller against the simulated adapter.
#include <gtest/gtest.h>

#include "ui/resource_ids.h"
#include "tests/controller/controller_fixture.h"

namespace veltaro {
namespace {

using Entries = std::vector<std::u16string>;

// Vectors compare in order, so this also fixes the sequence in which the shipped catalogue lists
// the models.
const Entries kEscModels = {u"Tempest 60A", u"Tempest 120A",
                            u"Drift Pro 80A", u"Drift Pro 160A",
                            u"Crawler's 30A"};
const Entries kTempest60AFiles = {u"Tempest60A_V1_0", u"Tempest60A_V1_1", u"Tempest60A_V1_2",
                                  u"Tempest60A_V1_3_Beta"};

// Adds one shared check for the display below stage 2, used for both kinds and for a link that
// dropped.
class StatusDisplay : public test::ControllerTest {
 protected:
  // Expects the reset selection display with both lamps as given.
  void ExpectDisconnected(int adapterLamp, const std::u16string& status) {
    EXPECT_EQ(view.lamps[kAdapterLight], adapterLamp);
    // Red whatever the adapter lamp shows: an open port alone does not mean that a device
    // answered.
    EXPECT_EQ(view.lamps[kDeviceLight], kBitmapLampRed);
    EXPECT_EQ(view.labels[kModelLabel], u"None Selected");
    EXPECT_EQ(view.labels[kFirmwareLabel], u"Disconnected");
    // Only the selection is cleared. The model entries remain and are checked by the callers,
    // while the firmware list is emptied.
    EXPECT_EQ(view.ComboSelection(kModelCombo), kNoSelection);
    EXPECT_TRUE(view.combos[kFirmwareCombo].empty());
    // These prompts say ESC for the Program Box kind too; the helper is used for both.
    EXPECT_EQ(view.windowTexts[kModelCombo], u"Select ESC Model");
    EXPECT_EQ(view.windowTexts[kFirmwareCombo], u"Select ESC Firmware");
    EXPECT_EQ(view.status(), status);
  }
};

TEST_F(StatusDisplay, StartShowsTheResetDisplay) {
  // No kind is chosen yet, so the labels match a disconnected link but the status asks for a
  // device.
  controller.ShowStartDisplay();
  EXPECT_EQ(view.labels[kModelLabel], u"None Selected");
  EXPECT_EQ(view.labels[kFirmwareLabel], u"Disconnected");
  EXPECT_EQ(view.status(), u"Please Select a Device");
}

TEST_F(StatusDisplay, ChoosingAKindWithTheAdapterUnplugged) {
  adapter.Unplug();
  controller.OnEscRadio();
  // No tick has run: the radio click itself resets the display and fills the model list.
  ExpectDisconnected(kBitmapLampRed, u"Please Connect to Program Box + ESC");
  EXPECT_EQ(view.combos[kModelCombo], kEscModels);

  controller.OnProgramBoxRadio();
  ExpectDisconnected(kBitmapLampRed, u"Please Connect to Program Box");
  // Switching kind replaces the entries; none of the ESC models remain.
  EXPECT_EQ(view.combos[kModelCombo], (Entries{u"Program Box", u"Program Box II"}));
}

TEST_F(StatusDisplay, PortOpensThenDeviceIsIdentified) {
  adapter.Attach(sim::MakeSampleEsc());
  controller.OnEscRadio();
  controller.PollLink();
  // After the first tick the port is open but nothing is identified, so the adapter lamp is the
  // one difference from the unplugged display.
  ExpectDisconnected(kBitmapLampGreen, u"Please Connect to Program Box + ESC");

  controller.PollLink();
  EXPECT_EQ(view.lamps[kAdapterLight], kBitmapLampGreen);
  EXPECT_EQ(view.lamps[kDeviceLight], kBitmapLampGreen);
  EXPECT_EQ(view.SelectedEntry(kModelCombo), u"Tempest 60A");
  EXPECT_EQ(view.labels[kModelLabel], u"Tempest 60A");
  EXPECT_EQ(view.combos[kFirmwareCombo], kTempest60AFiles);  // disabled rows listed too
  // The file of the firmware now running is preselected, not the newest one.
  EXPECT_EQ(view.SelectedEntry(kFirmwareCombo), u"Tempest60A_V1_0");
  EXPECT_EQ(view.labels[kFirmwareLabel], u"V1.0");
  EXPECT_EQ(view.status(), u"Please Select ESC Firmware");

  adapter.Unplug();  // the link drops
  // One tick is enough, since its failed send closes the link and resets the display.
  controller.PollLink();
  ExpectDisconnected(kBitmapLampRed, u"Please Connect to Program Box + ESC");
  EXPECT_EQ(view.combos[kModelCombo], kEscModels);  // entries stay
}

TEST_F(StatusDisplay, ProgramBoxIdentified) {
  Identify(false);
  EXPECT_EQ(view.labels[kModelLabel], u"Program Box");
  EXPECT_EQ(view.SelectedEntry(kFirmwareCombo), u"ProgramBox_V2_3");
  EXPECT_EQ(view.labels[kFirmwareLabel], u"V2.3");
  EXPECT_EQ(view.status(), u"Please Select Program Box Firmware");
}

TEST_F(StatusDisplay, ModelChoiceAtStageTwo) {
  struct Case {
    const char* name;
    sim::VersionBytes hardware, software;
    std::u16string modelLabel, selectedModel, firmwareLabel;
    std::size_t firmwareEntries;
  };
  // In the first case the software bytes still find V1.0, whose model Tempest 60A supplies the
  // label, the selection and its 4 files. In the last case the hardware bytes do find the Program
  // Box, but the ESC list has no such entry, so the display matches that of a device without
  // names.
  const Case cases[] = {
      // No hardware match: the firmware's model is shown instead.
      {"firmware model", {1, 2, 3, 4}, sim::kSampleEscSoftware, u"Tempest 60A",
       u"Tempest 60A", u"V1.0", 4},
      // Neither: reset, but the firmware label shows the name, never "Disconnected".
      {"no names", {1, 2, 3, 4}, {9, 9, 9, 9}, u"None Selected", u"", u"Unknown Version", 0},
      // A model of the other kind is not among the entries: nothing selected.
      {"other kind's model", {0x50, 0x42, 0x01, 0x00}, {9, 9, 9, 9}, u"None Selected", u"",
       u"Unknown Version", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter.Attach(std::make_unique<sim::EscModel>(c.hardware, c.software));
    // Clears the selection left by the previous case; without this click an unlisted model would
    // keep showing the old one.
    controller.OnEscRadio();
    controller.PollLink();
    controller.PollLink();
    ASSERT_EQ(controller.linkStage.load(), kStageIdentified);
    EXPECT_EQ(view.labels[kModelLabel], c.modelLabel);
    EXPECT_EQ(view.SelectedEntry(kModelCombo), c.selectedModel);
    EXPECT_EQ(view.labels[kFirmwareLabel], c.firmwareLabel);
    EXPECT_EQ(view.combos[kFirmwareCombo].size(), c.firmwareEntries);
    // Green even when no name was found, because the lamp follows identification and not the
    // catalogue.
    EXPECT_EQ(view.lamps[kDeviceLight], kBitmapLampGreen);
  }
}

TEST_F(StatusDisplay, UnlistedModelKeepsThePreviousSelection) {
  Identify(true);
  // The device now reports a model the ESC list does not hold.
  adapter.Attach(std::make_unique<sim::EscModel>(sim::VersionBytes{0x50, 0x42, 0x01, 0x00},
                                                 sim::VersionBytes{9, 9, 9, 9}));
  // Requests a new identification without a radio click, so the selection made for the first
  // device is still there when the new model arrives.
  controller.refreshPending = 1;
  controller.PollLink();
  // Controller and window differ on purpose here: the controller holds the model it looked up,
  // while the window keeps the last one it could select.
  EXPECT_EQ(controller.deviceModel, u"Program Box");
  EXPECT_EQ(view.SelectedEntry(kModelCombo), u"Tempest 60A");
  EXPECT_EQ(view.labels[kModelLabel], u"Tempest 60A");
  // The list is filled for the model still selected, not for the one the device reported.
  EXPECT_EQ(view.combos[kFirmwareCombo], kTempest60AFiles);
  EXPECT_EQ(view.SelectedEntry(kFirmwareCombo), u"");  // refilled; V1.0 no longer runs
  EXPECT_EQ(view.labels[kFirmwareLabel], u"Unknown Version");
}

}  // namespace
}  // namespace veltaro
