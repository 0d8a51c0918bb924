#pragma once
// The four calls of the platform's web service. All block; none retries.

#include <string>
#include <string_view>

#include "shared-signin/src/expected.h"
#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/net/signin_net_error.h"

namespace telvo::signin {

struct ClientSession {
    std::string user_id;
    std::string token;  // the access token
    std::string refresh_token;
};

// How a refresh ended, in as much detail as the start-up flow tells apart.
enum class RefreshFailure {
    NotSent,        // no connection, TLS failure, time-out
    Refused,        // status 401 or 403 (the body is not read)
    BadStatus,      // any other status outside 200 to 299
    NotJson,        // a 2xx body that could not be read whole or is not JSON
    MissingFields,  // JSON without the string fields "token" and "refreshToken"
};

struct RefreshedSession {
    std::string token;  // the new access token
    std::string refresh_token;
};

using RefreshOutcome = Expected<RefreshedSession, RefreshFailure>;

// POST "/api/auth/refresh" {"refreshToken": refresh_token}.
RefreshOutcome refresh_session(const SigninHttpClient& client, std::string_view refresh_token);

// POST "/api/auth/logout" {"refreshToken": refresh_token, "everywhere": true}; the reply and
// any failure are ignored.
void logout_everywhere(const SigninHttpClient& client, std::string_view refresh_token);

// POST "/api/sso/ticket" {"panel": "feyo-desktop"} with "Authorization: Bearer <access_token>";
// the reply's "ticket", at least 16 bytes. An access token that is not a valid header value is
// never sent: Unavailable.
Expected<std::string, SigninNetError> request_panel_ticket(const SigninHttpClient& client,
                                                           std::string_view access_token);

// POST "/api/sso/client-session" {"ticket": ticket}; the reply's "user"."id" (non-empty),
// "token" and "refreshToken" (an empty refresh token is accepted here).
Expected<ClientSession, SigninNetError> client_session_from_ticket(const SigninHttpClient& client,
                                                                   std::string_view ticket);

}  // namespace telvo::signin
