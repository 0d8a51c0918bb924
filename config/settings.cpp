#include "config/settings.h"

#include <cstdlib>
#include <utility>

namespace telvo {

namespace {

Settings g_settings = builtin_settings();

void override_from_env(std::string& field, const char* name) {
    if (const char* v = std::getenv(name)) field = v;
}

}  // namespace

Settings builtin_settings() {
    Settings s;
    s.panel_host = TELVO_PANEL_HOST;
    s.service_host = TELVO_SERVICE_HOST;
    s.domain = TELVO_DOMAIN;
    s.api_base = TELVO_API_BASE;
    s.signin_service = TELVO_SIGNIN_SERVICE;
    s.ca_file = TELVO_CA_FILE;
    return s;
}

Settings testbed_settings() {
    Settings s = builtin_settings();
    override_from_env(s.panel_host, "TELVO_TESTBED_PANEL_HOST");
    override_from_env(s.service_host, "TELVO_TESTBED_SERVICE_HOST");
    override_from_env(s.domain, "TELVO_TESTBED_DOMAIN");
    override_from_env(s.api_base, "TELVO_TESTBED_API_BASE");
    override_from_env(s.signin_service, "TELVO_TESTBED_SIGNIN_SERVICE");
    override_from_env(s.ca_file, "TELVO_TESTBED_CA_FILE");
    s.mock_capture_devices = true;
    return s;
}

void install_settings(Settings s) {
    g_settings = std::move(s);
}

const Settings& settings() {
    return g_settings;
}

std::string default_panel_address() {
    return "https://" + g_settings.panel_host + "/app/smart-home-ha?standalone=1&sv=1.2.0.3";
}

}  // namespace telvo
