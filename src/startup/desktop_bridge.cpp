/*
 * Replaces the bridge template's domain token with a quoted script literal, quotes included, and
 * keeps the result made from the settings for the whole run.
 */
#include "src/startup/desktop_bridge.h"

#include "config/settings.h"
#include "framework/text.h"
#include "src/startup/startup_rules.h"

namespace telvo {

std::string bridge_with_domain(std::string_view bridge_template, std::string_view domain) {
    return trellis::replace_all(bridge_template, "__TELVO_DOMAIN__", quote_script_string(domain));
}

const std::string& desktop_bridge() {
    static const std::string text = bridge_with_domain(desktop_bridge_template, settings().domain);
    return text;
}

}  // namespace telvo
