// The adapter match on the typed port record: USB vendor and product ids
// compared as numbers, whatever else the record says.
#include <gtest/gtest.h>

#include "link/serial_link.h"

namespace veltaro {
namespace {

struct MatchCase {
  const char* what;
  PortInfo port;
  bool adapter;
};

TEST(IsAdapter, NeedsTheCp210xVendorAndProductIds) {
  const MatchCase cases[] = {
      {"CP210x", {u"COM5", u"n", u"d", UsbId{0x10C4, 0xEA60, u"0001"}}, true},
      {"CP210x without serial", {u"/dev/ttyUSB0", u"n", u"d", UsbId{0x10C4, 0xEA60, {}}}, true},
      {"other Silicon Labs product", {u"COM6", u"n", u"d", UsbId{0x10C4, 0xEA61, {}}}, false},
      {"other vendor, same product", {u"COM7", u"n", u"d", UsbId{0x10C5, 0xEA60, {}}}, false},
      {"FTDI", {u"COM8", u"n", u"d", UsbId{0x0403, 0x6001, u"A50285BI"}}, false},
      // The texts say CP210x, but the port is no USB device we know of.
      {"not on USB", {u"COM1", u"vid_10c4&pid_ea60", u"CP210x (COM1)", std::nullopt}, false},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(IsAdapter(c.port), c.adapter) << c.what;
}

}  // namespace
}  // namespace veltaro
