/*
 * Checks that loggable_address cuts a text at its first "?" or "#", whichever comes first, and
 * leaves what stands before it unchanged. One table of inputs and expected outputs drives a single
 * loop.
 */
#include <gtest/gtest.h>

#include "framework/loggable_address.h"

namespace {

TEST(LoggableAddress, DropsQueryAndFragmentAndKeepsTheRest) {
    struct Case {
        const char* address;
        const char* logged;
    };
    // The cut needs no valid address and adds nothing: with "#a?code=1" it falls at the "#", a
    // missing path gains no slash, and a text that starts with either mark becomes empty. Query
    // and fragment can carry tickets and tokens, so a new row should keep them out of the logged
    // column.
    const Case cases[] = {
        // Query and fragment, alone, together and in either order.
        {"https://api.telvo.example/api/sso/session?ticket=tk%2B%2F%3D&next=%2Fapp",
         "https://api.telvo.example/api/sso/session"},
        {"https://panel.telvo.example/cb#access_token=abc&state=1",
         "https://panel.telvo.example/cb"},
        {"https://panel.telvo.example/cb?code=1#state=2", "https://panel.telvo.example/cb"},
        {"https://panel.telvo.example/cb#a?code=1", "https://panel.telvo.example/cb"},
        {"https://panel.telvo.example/?", "https://panel.telvo.example/"},
        {"https://panel.telvo.example/#", "https://panel.telvo.example/"},
        {"https://127.0.0.1:8443?ticket=x", "https://127.0.0.1:8443"},
        // Nothing to drop.
        {"https://panel.telvo.example/app/smart-home-ha",
         "https://panel.telvo.example/app/smart-home-ha"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/"},
        {"telvo://localhost/index.html", "telvo://localhost/index.html"},
        {"about:blank", "about:blank"},
        // Texts that are not addresses: whatever follows a "?" or "#" still goes.
        {"", ""},
        {"cannot load", "cannot load"},
        {"index.html?ticket=x", "index.html"},
        {"?ticket=x", ""},
        {"#token", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trellis::loggable_address(c.address), c.logged) << c.address;
    }
}

}  // namespace
