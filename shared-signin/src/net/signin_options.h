#pragma once
// What the shared sign-in needs to know of the program's settings.

#include <chrono>
#include <string>

namespace telvo::signin {

inline constexpr const char* kSigninUserAgent = "TelvoDesktop-Signin/0.1.0";

struct HttpSettings {
    std::string user_agent = kSigninUserAgent;
    std::chrono::milliseconds connect_timeout{4000};
    std::chrono::milliseconds total_timeout{8000};
    // The system's hashed certificate directory, still trusted when an extra CA file is given.
    std::string system_ca_dir = "/etc/ssl/certs";
};

struct SigninOptions {
    std::string api_base;       // the web service: an https origin without a trailing slash
    std::string service;        // the credential-store service identifier
    std::string extra_ca_file;  // a PEM file trusted besides the system's CAs; empty: none
    HttpSettings http;
};

}  // namespace telvo::signin
