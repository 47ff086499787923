// The adapter match rule and the port-name cut, over tables of device paths
// and friendly names.
#include <gtest/gtest.h>

#include "base/text.h"
#include "link/serial_link.h"

namespace veltaro {
namespace {

struct CutCase {
  const char16_t* friendlyName;
  const char16_t* portName;
};

TEST(PortNameFromFriendlyName, CutsFromFirstComToFirstParenthesis) {
  const CutCase cases[] = {
      {u"Silicon Labs CP210x USB to UART Bridge (COM12)", u"COM12"},
      {u"Silicon Labs CP210x USB to UART Bridge (COM3)", u"COM3"},
      {u"Silicon Labs CP2102 (COM:ttyUSB0)", u"COM:ttyUSB0"},
      // No "COM": from the start up to the first ")".
      {u"Serial port (ttyS0)", u"Serial port (ttyS0"},
      // "COM" but no ")" after it: empty, whose open fails.
      {u"Bridge (COM7", u""},
      {u"COM5", u""},
      // Case-sensitive: "com" does not count, so the cut starts at 0.
      {u"usb com port (com4)", u"usb com port (com4"},
      // The first "COM" wins, and the first ")" after it.
      {u"COMx (COM9) (COM10)", u"COMx (COM9"},
      {u"", u""},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(PortNameFromFriendlyName(c.friendlyName), c.portName)
        << ToUtf8(c.friendlyName);
  }
}

struct MatchCase {
  const char16_t* devicePath;
  bool adapter;
};

TEST(MatchesAdapter, NeedsExactLowerCaseIdsAfterFirstCharacter) {
  const MatchCase cases[] = {
      {u"\\\\?\\usb#vid_10c4&pid_ea60#0001#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", true},
      {u"usb#vid_10c4&pid_ea60#0001#/sys/devices/x/ttyUSB0", true},
      {u"\\\\?\\USB#VID_10C4&PID_EA60#0001", false},  // capital letters
      {u"usb#vid_10C4&pid_EA60#0001", false},
      {u"vid_10c4&pid_ea60#at-the-very-start", false},  // position 0 does not count
      {u"xvid_10c4&pid_ea60", true},                    // position 1 does
      {u"usb#vid_0403&pid_6001#FTDI", false},           // another USB serial chip
      {u"usb#vid_10c4&pid_ea61#0001", false},
      {u"", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchesAdapter(c.devicePath), c.adapter) << ToUtf8(c.devicePath);
  }
}

TEST(Utf8, RoundTripsThroughUtf16) {
  const std::string texts[] = {"COM:ttyUSB0", "Crawler's Mate", "关于 VeltaroPCLink(&A)...",
                               "Save \xE2\x80\xA6. 5%", "\xF0\x9F\x9A\x97"};
  for (const std::string& text : texts) EXPECT_EQ(ToUtf8(ToUtf16(text)), text);
  EXPECT_EQ(ToUtf16("\xE2\x80\xA6"), u"\u2026");
  EXPECT_EQ(ToUtf16("\xFF"), u"\uFFFD");  // an invalid byte is replaced, not dropped
}

}  // namespace
}  // namespace veltaro
