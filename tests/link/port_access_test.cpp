// The line the window writes when the adapter's port does not open.
#include <cerrno>

#include <gtest/gtest.h>

#include "link/os_error.h"
#include "link/port_access.h"

namespace veltaro {
namespace {

struct AdviceCase {
  const char16_t* portName;
  int osError;
  const char* mentions[2];  // both must appear
};

TEST(PortAccessAdvice, NamesThePortTheErrorAndWhatToDo) {
  const AdviceCase cases[] = {
      {u"COM:/dev/ttyUSB0", EACCES, {"port /dev/ttyUSB0: ", "'dialout' group"}},
      {u"COM:/dev/ttyUSB1", EPERM, {"port /dev/ttyUSB1: ", "udev rule"}},
      {u"COM:/dev/ttyUSB0", EBUSY, {"/dev/ttyUSB0", "in use by another program"}},
      {u"COM:/dev/ttyUSB0", ENOENT, {"/dev/ttyUSB0", "plugged in"}},
      // A name without the backend's prefix is shown as it is.
      {u"/dev/pts/4", EACCES, {"port /dev/pts/4: ", "dialout"}},
  };
  for (const AdviceCase& c : cases) {
    const std::string line = PortAccessAdvice(c.portName, c.osError);
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(OsErrorText(c.osError)), std::string::npos);
    for (const char* word : c.mentions) EXPECT_NE(line.find(word), std::string::npos) << word;
    EXPECT_EQ(line.find("COM:"), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);  // one line
  }
}

TEST(PortAccessAdvice, AnErrorWithoutAdviceStillNamesPortAndError) {
  EXPECT_EQ(PortAccessAdvice(u"COM:/dev/ttyUSB0", EIO),
            "Cannot open the adapter's port /dev/ttyUSB0: " + OsErrorText(EIO) + ".");
}

}  // namespace
}  // namespace veltaro
