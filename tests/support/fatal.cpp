/*
 * Prints the reason to standard error, then aborts the whole test program.
 */
#include "fatal.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

void fatal(const std::string& what) {
    std::fprintf(stderr, "testsupport: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace testsupport
