#include "shared-signin/src/net/signin_calls.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "shared-signin/src/net/json_reply.h"

namespace telvo::signin {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::size_t kMinTicketBytes = 16;

// nlohmann refuses to write text that is not UTF-8; such a value cannot be sent as it is.
bool is_utf8(std::string_view text) {
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

std::optional<std::string> string_field(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Expected<HttpReply, std::string> post(const SigninHttpClient& client, std::string_view path,
                                      const ordered_json& body,
                                      std::optional<std::string_view> bearer = {}) {
    return client.post_json(path, body.dump(), bearer);
}

Expected<json, SigninNetError> call(const SigninHttpClient& client, std::string_view path,
                                    const ordered_json& body,
                                    std::optional<std::string_view> bearer = {}) {
    auto sent = post(client, path, body, bearer);
    if (!sent) return unexpected(SigninNetError::Unavailable);
    return read_json_reply(*sent);
}

}  // namespace

RefreshOutcome refresh_session(const SigninHttpClient& client, std::string_view refresh_token) {
    if (!is_utf8(refresh_token)) return unexpected(RefreshFailure::NotSent);
    auto sent = post(client, "/api/auth/refresh", {{"refreshToken", refresh_token}});
    if (!sent) return unexpected(RefreshFailure::NotSent);
    const long status = sent->status;
    if (status == 401 || status == 403) return unexpected(RefreshFailure::Refused);
    if (status < 200 || status > 299) return unexpected(RefreshFailure::BadStatus);
    if (!sent->body) return unexpected(RefreshFailure::NotJson);
    json reply = json::parse(*sent->body, nullptr, false);
    if (reply.is_discarded()) return unexpected(RefreshFailure::NotJson);
    auto token = string_field(reply, "token");
    auto next_refresh = string_field(reply, "refreshToken");
    if (!token || !next_refresh) return unexpected(RefreshFailure::MissingFields);
    return RefreshedSession{std::move(*token), std::move(*next_refresh)};
}

void logout_everywhere(const SigninHttpClient& client, std::string_view refresh_token) {
    if (!is_utf8(refresh_token)) return;
    (void)post(client, "/api/auth/logout", {{"refreshToken", refresh_token}, {"everywhere", true}});
}

Expected<std::string, SigninNetError> request_panel_ticket(const SigninHttpClient& client,
                                                           std::string_view access_token) {
    json reply =
        SIGNIN_TRY(call(client, "/api/sso/ticket", {{"panel", "feyo-desktop"}}, access_token));
    auto ticket = string_field(reply, "ticket");
    if (!ticket || ticket->size() < kMinTicketBytes) return unexpected(SigninNetError::BadReply);
    return std::move(*ticket);
}

Expected<ClientSession, SigninNetError> client_session_from_ticket(const SigninHttpClient& client,
                                                                   std::string_view ticket) {
    if (!is_utf8(ticket)) return unexpected(SigninNetError::Unavailable);
    json reply = SIGNIN_TRY(call(client, "/api/sso/client-session", {{"ticket", ticket}}));
    const json* user = nullptr;
    if (reply.is_object()) {
        auto it = reply.find("user");
        if (it != reply.end() && it->is_object()) user = &*it;
    }
    std::optional<std::string> user_id = user ? string_field(*user, "id") : std::nullopt;
    auto token = string_field(reply, "token");
    auto refresh = string_field(reply, "refreshToken");
    if (!user_id || user_id->empty() || !token || !refresh) {
        return unexpected(SigninNetError::BadReply);
    }
    return ClientSession{std::move(*user_id), std::move(*token), std::move(*refresh)};
}

}  // namespace telvo::signin
