// UTF-8 and UTF-16, both ways.
#include <gtest/gtest.h>

#include "base/text.h"

namespace veltaro {
namespace {

TEST(Utf8, RoundTripsThroughUtf16) {
  const std::string texts[] = {"/dev/ttyUSB0", "Crawler's Mate", "关于 VeltaroPCLink(&A)...",
                               "Save \xE2\x80\xA6. 5%", "\xF0\x9F\x9A\x97"};
  for (const std::string& text : texts) EXPECT_EQ(ToUtf8(ToUtf16(text)), text);
  EXPECT_EQ(ToUtf16("\xE2\x80\xA6"), u"\u2026");
  EXPECT_EQ(ToUtf16("\xFF"), u"\uFFFD");  // an invalid byte is replaced, not dropped
}

}  // namespace
}  // namespace veltaro
