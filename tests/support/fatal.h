#pragma once
// Set-up failures of the test rig: the environment is broken, so the test program stops loudly.

#include <string>

namespace testsupport {

[[noreturn]] void fatal(const std::string& what);

}  // namespace testsupport
