#pragma once
// The program's settings: compile-time defaults, installed once by main before any thread
// starts and read through settings() afterwards.

#include <string>

namespace telvo {

struct Settings {
    std::string panel_host;             // host[:port] of the panel's web front end
    std::string service_host;           // the platform's second service host
    std::string domain;                 // the platform's web domain
    std::string api_base;               // web service base address, https origin, no trailing slash
    std::string signin_service;         // credential-store service identifier
    std::string ca_file;                // a PEM certificate that TLS also trusts; empty: none
    bool mock_capture_devices = false;  // testbed only
};

Settings builtin_settings();
// The built-in values, each overridden by its TELVO_TESTBED_* variable when that is set.
Settings testbed_settings();

void install_settings(Settings s);
const Settings& settings();

// "https://" + panel host + "/app/smart-home-ha?standalone=1&sv=1.2.0.3"
std::string default_panel_address();

}  // namespace telvo
