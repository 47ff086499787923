// The start without a usable catalogue: the "Error" box, and when it is
// closed the window ends, with no layout, no timer and no tick before or
// after it. And adapters that cannot be used: ports that refuse to open,
// told once per plug-in, and why, on the adapter lamp.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/os_error.h"
#include "base/text.h"
#include "diagnostics/port_access.h"
#include "tests/catalogue/catalogue_fixture.h"
#include "tests/presenter/virtual_window.h"

namespace veltaro {
namespace {

namespace fs = std::filesystem;
using test::milliseconds;
using test::Utf8;

struct StartRow {
  const char* name;
  std::optional<std::string> content;  // unset: no file; "shipped": the real catalogue
  std::optional<std::string> key;      // unset: the built-in key
  std::string text;
};

void PrintTo(const StartRow& row, std::ostream* out) { *out << row.name; }

class Folder {
 protected:
  testing::ScratchDir scratch;
};

class StartWithoutCatalogue : public Folder,
                              public test::PresenterTest,
                              public ::testing::WithParamInterface<StartRow> {
 public:
  StartWithoutCatalogue() : PresenterTest(scratch.ExeDir()) {}
};

TEST_P(StartWithoutCatalogue, ShowsTheErrorBoxAndEnds) {
  const StartRow& row = GetParam();
  if (row.content == "shipped") {
    fs::copy_file(fs::path(test::BinDir()) / "ProductData.db", scratch.DatabasePath());
  } else if (row.content) {
    std::ofstream(scratch.DatabasePath(), std::ios::binary) << *row.content;
  }
  testing::EnvGuard key(kCatalogKeyVariable, row.key);
  window.boxOpenFor.reset();

  EXPECT_FALSE(presenter.Start());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(Utf8(window.boxes[0].text), row.text);
  EXPECT_EQ(Utf8(window.boxes[0].caption), "Error");
  EXPECT_EQ(window.boxes[0].icon, MessageIcon::kError);
  EXPECT_FALSE(shown().started);  // nothing laid out
  EXPECT_FALSE(shown().ended);    // until the box is closed
  EXPECT_FALSE(shown().pollTimer.running);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Status Message");
  EXPECT_EQ(shown().statusLine.writes, 0u);

  presenter.BoxClosed();
  EXPECT_TRUE(shown().ended);
  EXPECT_FALSE(shown().started);
  window.RunFor(milliseconds(1000));
  EXPECT_EQ(window.ticks, 0);
  EXPECT_EQ(backend.listCalls, 0);
  EXPECT_EQ(window.log, (std::vector<std::string>{"box: " + row.text + " | Error | error",
                                                  "box closed", "ended"}));
}

const StartRow kStartRows[] = {
    {"NoCatalogue", std::nullopt, std::nullopt, "The database is lost, please reinstall the program!"},
    {"NotADatabase", std::string(4096, 'x'), std::nullopt, "Failed to open the database!"},
    {"EmptyFile", std::string(), std::nullopt, "Failed to open the database!"},
    // The shipped catalogue under a key that is not its own.
    {"WrongKey", std::string("shipped"), std::string("not-the-key"), "Failed to open the database!"},
};

INSTANTIATE_TEST_SUITE_P(Presenter, StartWithoutCatalogue, ::testing::ValuesIn(kStartRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ports the user may not open --------------------------------------------------------------

class PortRefusals : public test::PresenterTest {
 public:
  void SetUp() override {
    Start();
    adapter.Attach(sim::MakeSampleEsc());
    backend.refuseOpen = EACCES;
  }
  const PortRefusal simRefused{sim::SimulatedAdapter::PortName(), EACCES};
};

TEST_F(PortRefusals, ToldOnceWhileEveryTickTriesAgainAndAgainAfterAReplug) {
  presenter.ChooseKind(DeviceKind::kEsc);
  window.RunFor(milliseconds(1800));
  EXPECT_EQ(shown().portRefusals, std::vector<PortRefusal>{simRefused});
  EXPECT_GE(backend.openCalls, 6);  // it did keep trying
  EXPECT_EQ(session.linkStage(), LinkStage::kClosed);
  // The window's texts are untouched by it.
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");

  presenter.ChooseKind(DeviceKind::kBox);  // another kind is not another adapter
  presenter.ChooseKind(DeviceKind::kEsc);
  window.RunFor(milliseconds(900));
  EXPECT_EQ(shown().portRefusals.size(), 1u);

  adapter.Unplug();
  window.RunFor(milliseconds(600));
  adapter.Plug();
  window.RunFor(milliseconds(900));
  EXPECT_EQ(shown().portRefusals, (std::vector<PortRefusal>{simRefused, simRefused}));

  backend.refuseOpen = 0;  // the user was given access
  window.RunFor(milliseconds(900));
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  EXPECT_EQ(shown().portRefusals.size(), 2u);
}

TEST_F(PortRefusals, NoAdapterNoWord) {
  adapter.Unplug();
  presenter.ChooseKind(DeviceKind::kEsc);
  window.RunFor(milliseconds(900));
  EXPECT_TRUE(shown().portRefusals.empty());
  EXPECT_TRUE(shown().adapterHelp.empty());
}

// What the window says for a port that refuses with `error`: the advice
// diagnostics/ has for it, or the port's name and the system's words for
// an error it has none for.
std::u16string RefusalWords(int error) {
  const std::u16string& port = sim::SimulatedAdapter::PortName();
  const std::string advice = PortAccessAdvice(port, error);
  if (!advice.empty()) return ToUtf16(advice);
  return port + u" cannot be opened: " + ToUtf16(OsErrorText(error)) + u".";
}

// Why the adapter cannot be used: the refusing port's advice, kept while it
// refuses (a kind switch is no other adapter), worded anew for another
// error; an adapter without a driver; nothing once the port opens or no
// adapter is there. The lamp is red meanwhile and the window's texts stay.
TEST_F(PortRefusals, TheAdapterLampSaysWhyTheAdapterCannotBeUsed) {
  presenter.ChooseKind(DeviceKind::kEsc);
  window.RunFor(milliseconds(900));
  EXPECT_EQ(shown().adapterHelp, RefusalWords(EACCES));
  EXPECT_FALSE(shown().adapterHelp.empty());
  EXPECT_EQ(shown().adapterLamp, kBitmapLampRed);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Connect to Program Box + ESC");

  presenter.ChooseKind(DeviceKind::kBox);
  window.RunFor(milliseconds(900));
  EXPECT_EQ(shown().adapterHelp, RefusalWords(EACCES));
  presenter.ChooseKind(DeviceKind::kEsc);

  backend.refuseOpen = 0x7ffe;  // an error without advice of its own
  window.RunFor(milliseconds(600));
  EXPECT_EQ(shown().adapterHelp, RefusalWords(0x7ffe));
  EXPECT_NE(shown().adapterHelp.find(sim::SimulatedAdapter::PortName()), std::u16string::npos);

  adapter.Unplug();
  window.RunFor(milliseconds(600));
  EXPECT_TRUE(shown().adapterHelp.empty());

  backend.driverMissing = true;
  adapter.Plug();
  window.RunFor(milliseconds(600));
  const std::vector<UsbId> withoutPort{*sim::SimulatedAdapter::PortRecord().usb};
  EXPECT_EQ(shown().adapterHelp, ToUtf16(PortlessAdapterAdvice(withoutPort)));
  EXPECT_EQ(shown().adapterLamp, kBitmapLampRed);

  backend.driverMissing = false;
  backend.refuseOpen = 0;
  window.RunFor(milliseconds(900));
  EXPECT_EQ(session.linkStage(), LinkStage::kIdentified);
  EXPECT_TRUE(shown().adapterHelp.empty());
  EXPECT_EQ(shown().adapterLamp, kBitmapLampGreen);
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select ESC Firmware");
}

// Before a kind is chosen, the presence check shows the adapter's lamp: an
// adapter without a driver keeps it red and says why (where the platform
// can tell: not in the browser, which lists no such adapter).
TEST_F(PortRefusals, ThePresenceCheckTellsOfAnAdapterWithoutADriver) {
  backend.driverMissing = true;
  window.RunFor(milliseconds(600));
  EXPECT_EQ(shown().adapterLamp, kBitmapLampRed);
  EXPECT_EQ(shown().adapterHelp,
            ToUtf16(PortlessAdapterAdvice({*sim::SimulatedAdapter::PortRecord().usb})));
  backend.driverMissing = false;
  window.RunFor(milliseconds(600));
  EXPECT_EQ(shown().adapterLamp, kBitmapLampGreen);
  EXPECT_TRUE(shown().adapterHelp.empty());
  EXPECT_EQ(Utf8(shown().statusLine.text), "Please Select a Device");
}

}  // namespace
}  // namespace veltaro
