#pragma once
// A fake of the platform's sign-in web service for the demo: its four calls and the session
// hand-off page, on the demo server.

#include <string>

#include "tests/support/https_server.h"

namespace telvo_demo {

// Refresh tokens, access tokens and tickets it hands out start with these; it accepts a refresh
// or access token by its prefix (so a record kept from an earlier demo run still works) and a
// ticket only once, and only one it issued.
inline constexpr const char* demo_refresh_prefix = "demo-refresh-";
inline constexpr const char* demo_access_prefix = "demo-access-";
inline constexpr const char* demo_ticket_prefix = "demo-ticket-";
inline constexpr const char* demo_user = "demo-user";
// The cookie that the hand-off page sets for the panel's origin.
inline constexpr const char* demo_session_cookie = "telvo_demo_session";

// Routes "/api/auth/refresh", "/api/auth/logout", "/api/sso/ticket", "/api/sso/client-session"
// and the hand-off page "/api/sso/session" on `server`; the hand-off leads on to the path
// `next` on `panel_origin`. Every call is logged on standard error.
void serve_fake_signin(testsupport::HttpsServer& server, const std::string& panel_origin);

// The path `next` of a hand-off as the fake service follows it: a same-site path only.
std::string handoff_target(const std::string& next);

}  // namespace telvo_demo
