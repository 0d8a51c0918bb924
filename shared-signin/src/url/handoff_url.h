#pragma once

#include <string>
#include <string_view>

namespace telvo::signin {

// The web service's page that lets the panel adopt a session:
// base + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next.
std::string session_handoff_url(std::string_view base, std::string_view ticket,
                                std::string_view next);

}  // namespace telvo::signin
