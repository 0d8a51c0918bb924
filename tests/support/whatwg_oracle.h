#pragma once
// Node's URL (the WHATWG URL Standard, as the web engine reads addresses) as a test oracle.

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct WhatwgReading {
    std::string href;
    std::string protocol;  // with its ":"
    std::string hostname;  // an IPv6 address in brackets
    std::string host;      // hostname, then ":" and the port when it is not the default
    std::string port;      // empty for the scheme's default
};

// One reading per text, in order; none where the Standard refuses the text. With `base`, each
// text is resolved against it as a relative reference. Stops the test program when node cannot
// be run.
std::vector<std::optional<WhatwgReading>> whatwg_read(
    const std::vector<std::string>& texts, const std::optional<std::string>& base = std::nullopt);

}  // namespace testsupport
