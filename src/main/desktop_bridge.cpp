#include "src/main/desktop_bridge.h"

#include "config/settings.h"
#include "src/main/startup_rules.h"

namespace telvo {

std::string bridge_with_domain(std::string_view bridge_template, std::string_view domain) {
    constexpr std::string_view token = "__TELVO_DOMAIN__";
    const std::string literal = quote_script_string(domain);
    std::string out;
    out.reserve(bridge_template.size() + 64);
    for (std::size_t pos = 0;;) {
        std::size_t hit = bridge_template.find(token, pos);
        if (hit == std::string_view::npos) {
            out.append(bridge_template.substr(pos));
            return out;
        }
        out.append(bridge_template.substr(pos, hit - pos)).append(literal);
        pos = hit + token.size();
    }
}

const std::string& desktop_bridge() {
    static const std::string text = bridge_with_domain(desktop_bridge_template, settings().domain);
    return text;
}

}  // namespace telvo
