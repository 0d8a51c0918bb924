/*
 * Answers a set of sign-in calls with made-up sessions. A refresh token is exchanged for new
 * tokens, an access token for a ticket, and a ticket for either a JSON session or a hand-off page
 * that sets a cookie and moves on to the panel. Tokens are judged by their prefix and not stored;
 * open tickets are kept in one set that the route handlers share, and redeeming a ticket removes
 * it. The handlers are set up by one function and rest on small helpers that turn malformed input
 * into an empty string, which then fails the checks.
 */
#include "demo/signin_service.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace telvo_demo {

namespace {

using nlohmann::json;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

// Only a path: the panel's origin is put in front of it, as for an accepted `next`.
constexpr const char* kFallbackTarget = "/app/smart-home-ha?standalone=1&sv=1.2.0.3";

// Text allocated by GLib has to go back through g_free, not delete.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

// A string_view need not end in NUL, so the length is passed as the precision, which printf takes
// as an int. Tests wait for these exact words, for instance "sign-in /api/sso/session: hand-off
// accepted".
void log_call(std::string_view path, std::string_view outcome) {
    std::fprintf(stderr, "telvo-demo-server: sign-in %.*s: %.*s\n", static_cast<int>(path.size()),
                 path.data(), static_cast<int>(outcome.size()), outcome.data());
}

// substr cuts at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing. An empty text therefore fails for each of the token prefixes.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The engine is shared by all callers and is not synchronized by itself, hence the lock around the
// draw. Zero padding keeps the width fixed: 255 becomes "00000000000000ff", and 16 digits plus the
// NUL fill the 17 bytes.
std::string random_suffix() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

HttpResponse json_response(int status, const json& body) {
    HttpResponse res;
    res.status = status;
    res.body = body.dump();
    res.content_type = "application/json";
    res.headers = {{"Cache-Control", "no-store"}};
    return res;
}

// The string field `key` of a JSON object body; empty when absent.
std::string body_field(const HttpRequest& req, const char* key) {
    // With exceptions turned off, a malformed body gives a discarded value, which is not an
    // object, so it ends up like a missing field.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

// A query parameter, percent-decoded; empty when absent.
std::string query_param(const std::string& query, const char* name) {
    GHashTable* raw = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!raw) return {};
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> params(raw, g_hash_table_unref);
    // The table owns the value; the returned string is a copy made before the table is released.
    auto* value = static_cast<const char*>(g_hash_table_lookup(params.get(), name));
    return value ? value : "";
}

std::string html_text(const std::string& text) {
    std::unique_ptr<char, GFreeDeleter> escaped(g_markup_escape_text(text.c_str(), -1));
    return escaped.get();
}

// Issued, not yet used tickets.
class Tickets {
  public:
    std::string issue() {
        std::string ticket = demo_ticket_prefix + random_suffix();
        std::lock_guard lock(m_mutex);
        m_open.insert(ticket);
        return ticket;
    }
    // Erasing returns 1 for an open ticket and 0 for an unknown or used one. Lookup and removal
    // happen under one lock, so of two requests with the same ticket only one succeeds.
    bool redeem(const std::string& ticket) {
        std::lock_guard lock(m_mutex);
        return m_open.erase(ticket) == 1;
    }

  private:
    std::mutex m_mutex;
    std::set<std::string> m_open;
};

json new_session() {
    return {{"user", {{"id", demo_user}}},
            {"token", demo_access_prefix + random_suffix()},
            {"refreshToken", demo_refresh_prefix + random_suffix()}};
}

// The page leads on to the target after 1.5 seconds in both cases; only the status, the message
// and the cookie differ. location.replace keeps the page out of the history, so going back does
// not return to a spent ticket.
HttpResponse handoff_page(const std::string& target, bool accepted) {
    const std::string said =
        accepted ? "The demo sign-in service accepted the panel ticket for <b>" +
                       std::string(demo_user) + "</b> and set the cookie <code>" +
                       demo_session_cookie + "</code> for the panel."
                 : "The ticket was not accepted (unknown or already used): no session cookie.";
    HttpResponse res;
    res.status = accepted ? 200 : 401;
    res.body =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Telvo sign-in hand-off</title><style>body { font: 15px/1.45 system-ui, "
        "sans-serif; margin: 40px; } code { font-family: ui-monospace, monospace; }"
        "</style></head><body><h1>Session hand-off</h1><p>" +
        said + "</p><p>Continuing to <code>" + html_text(target) +
        "</code>…</p><script>setTimeout(function () { location.replace(" + json(target).dump() +
        "); }, 1500);</script></body></html>";
    res.headers = {{"Cache-Control", "no-store"}};
    // The cookie covers the whole origin for an hour and is sent over HTTPS only. A refused ticket
    // must not touch a cookie that is already set.
    if (accepted) {
        res.headers.emplace_back("Set-Cookie", std::string(demo_session_cookie) + "=" + demo_user +
                                                   "; Path=/; Max-Age=3600; Secure; SameSite=Lax");
    }
    return res;
}

}  // namespace

// Keeps "/" and "/app?x=1", but replaces "", "app", "//host" and "/\host", as browsers treat the
// last two as another host.
std::string handoff_target(const std::string& next) {
    const bool same_site = !next.empty() && next[0] == '/' &&
                           (next.size() == 1 || (next[1] != '/' && next[1] != '\\'));
    if (!same_site) return kFallbackTarget;
    // Refuses spaces and control characters. Browsers drop tabs and newlines from addresses, so
    // "/", a tab and "/host" would otherwise turn into "//host". The unsigned type keeps UTF-8
    // bytes from counting as negative.
    for (unsigned char c : next) {
        if (c < 0x21 || c == 0x7f) return kFallbackTarget;
    }
    return next;
}

void serve_fake_signin(testsupport::HttpsServer& server, const std::string& panel_origin) {
    // Handlers run after this function has returned, so each one that needs the tickets holds a
    // share of them.
    auto tickets = std::make_shared<Tickets>();

    server.route("/api/auth/refresh", [](const HttpRequest& req) {
        if (!starts_with(body_field(req, "refreshToken"), demo_refresh_prefix)) {
            log_call(req.path, "refused");
            return json_response(401, {{"error", "unknown refresh token"}});
        }
        log_call(req.path, "renewed");
        json session = new_session();
        return json_response(
            200, {{"token", session["token"]}, {"refreshToken", session["refreshToken"]}});
    });
    // The body is not read: no tokens are stored, so there is nothing to revoke and each call
    // succeeds.
    server.route("/api/auth/logout", [](const HttpRequest& req) {
        log_call(req.path, "signed out everywhere");
        return json_response(200, json::object());
    });
    server.route("/api/sso/ticket", [tickets](const HttpRequest& req) {
        auto auth = req.headers.find("authorization");
        const std::string bearer = std::string("Bearer ") + demo_access_prefix;
        if (auth == req.headers.end() || !starts_with(auth->second, bearer)) {
            log_call(req.path, "refused");
            return json_response(401, {{"error", "unknown access token"}});
        }
        log_call(req.path, "ticket issued");
        return json_response(200, {{"ticket", tickets->issue()}});
    });
    server.route("/api/sso/client-session", [tickets](const HttpRequest& req) {
        if (!tickets->redeem(body_field(req, "ticket"))) {
            log_call(req.path, "refused");
            return json_response(401, {{"error", "unknown ticket"}});
        }
        log_call(req.path, "session made");
        return json_response(200, new_session());
    });
    server.route("/api/sso/session", [tickets, panel_origin](const HttpRequest& req) {
        // The ticket is spent before `next` is looked at, so a replaced path still uses it up.
        const bool accepted = tickets->redeem(query_param(req.query, "ticket"));
        log_call(req.path, accepted ? "hand-off accepted" : "hand-off refused");
        return handoff_page(panel_origin + handoff_target(query_param(req.query, "next")),
                            accepted);
    });
}

}  // namespace telvo_demo
