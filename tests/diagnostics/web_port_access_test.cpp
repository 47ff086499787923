// The browser's words for a port it would not open or not give: each error
// the Web Serial backend and the port request report has advice of its
// own, and any other one a text of its own.
#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/port_access.h"
#include "diagnostics/web_port_request.h"

namespace veltaro {
namespace {

TEST(WebPortAccess, EachOpenErrorOfTheBackendHasItsOwnAdvice) {
  std::set<std::string> seen;
  for (const int error : {EBUSY, EIO, ENOENT}) {
    const std::string advice = PortAccessAdvice(u"webserial:0", error);
    EXPECT_FALSE(advice.empty()) << error;
    EXPECT_TRUE(seen.insert(advice).second) << advice;
  }
  EXPECT_NE(PortAccessAdvice(u"webserial:0", EIO).find("dialout"), std::string::npos);
  EXPECT_TRUE(PortAccessAdvice(u"webserial:0", EACCES).empty());
  EXPECT_TRUE(OpenErrorIsFinal(ENOENT));
  EXPECT_FALSE(OpenErrorIsFinal(EIO));
}

TEST(WebPortAccess, EachRefusedPortRequestHasItsOwnAdvice) {
  std::set<std::string> seen{PortRequestAdvice("AbortError")};
  for (const char* name : kPortRequestErrors) {
    EXPECT_TRUE(seen.insert(PortRequestAdvice(name)).second) << name;
  }
  EXPECT_NE(PortRequestAdvice("SecurityError").find("site's settings"), std::string::npos);
  EXPECT_EQ(PortRequestAdvice("AbortError"), PortRequestAdvice("TypeError"));
}

}  // namespace
}  // namespace veltaro
