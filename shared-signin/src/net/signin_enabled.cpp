#include "shared-signin/src/net/signin_enabled.h"

#include <glib.h>

#include <cstdlib>

#include "shared-signin/src/net/white_space.h"

namespace telvo::signin {

bool shared_signin_enabled() {
    const char* value = std::getenv("TELVO_SHARED_SIGNIN");
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return true;
    return trim_white_space(value) != "0";
}

}  // namespace telvo::signin
