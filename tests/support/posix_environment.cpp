/*
 * Sets and clears environment variables through the POSIX calls; setting replaces an existing
 * value.
 */
#include "tests/support/environment.h"

#include <stdlib.h>

namespace veltaro::test {

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void UnsetEnv(const char* name) { unsetenv(name); }

}  // namespace veltaro::test
