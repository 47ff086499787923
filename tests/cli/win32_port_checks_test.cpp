// Port names on Windows: the names of one COM port compare equal, however
// the command line spells them, so that one adapter is never worked twice.
#include <gtest/gtest.h>

#include <string>

#include "cli/port_checks.h"

namespace veltaro::cli {
namespace {

TEST(Win32PortIdentity, NamesOfOnePortAreOne) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"COM9", "COM9", true},
      {"COM9", "com9", true},
      {"COM9", "COM9 ", true},
      {"COM9", " COM9", true},
      {"COM9", "COM9.", true},
      {"COM9", "COM9 . ", true},
      {"COM9", "\\\\.\\COM9", true},
      {"COM9", "\\\\.\\com9 ", true},
      {"COM9", "COM19", false},
      {"COM9", "COM8", false},
      {"COM9", "COM 9", false},
      {"COM9", "\\\\?\\COM9", false},  // a form the tool does not open
  };
  for (const auto& row : rows) {
    EXPECT_EQ(PortIdentity(row.a) == PortIdentity(row.b), row.same)
        << "\"" << row.a << "\" and \"" << row.b << "\": " << PortIdentity(row.a) << " / "
        << PortIdentity(row.b);
  }
}

}  // namespace
}  // namespace veltaro::cli
