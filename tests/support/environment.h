// Setting and clearing environment variables in a test, one implementation
// per platform (posix_environment.cpp, win32_environment.cpp).
#pragma once

#include <string>

namespace veltaro::test {

void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

}  // namespace veltaro::test
