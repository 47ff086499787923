#include "tests/support/environment.h"

#include <stdlib.h>

namespace veltaro::test {

// _putenv_s changes the C runtime's copy of the environment, which is the
// one std::getenv reads; an empty value removes the variable.
void SetEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

void UnsetEnv(const char* name) { _putenv_s(name, ""); }

}  // namespace veltaro::test
