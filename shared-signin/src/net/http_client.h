#pragma once
// The blocking HTTPS client of the shared sign-in. TLS verification is always on.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/expected.h"
#include "shared-signin/src/net/signin_options.h"

namespace telvo::signin {

// A final HTTP status. The body is read only for a status from 200 to 299; it is nothing for
// any other status, or when it could not be read whole within the time-out.
struct HttpReply {
    long status = 0;
    std::optional<std::string> body;
};

// True when every byte may stand in an HTTP header value: no control character (CR, LF, NUL,
// tab and the others, DEL included).
bool is_header_value(std::string_view text);

// Immutable and safe to share between threads: every request uses its own connection handle.
class SigninHttpClient {
  public:
    const std::string& base() const { return m_base; }
    const HttpSettings& http() const { return m_http; }
    bool is_fallback() const { return m_fallback; }

    // POSTs `json_body` (content type JSON) to the base followed by `path`, with
    // "Authorization: Bearer <token>" when `bearer` is given. The error is the text of a
    // request that could not be sent or got no status (no connection, TLS, time-out, a bearer
    // token that is not a valid header value).
    Expected<HttpReply, std::string> post_json(std::string_view path, const std::string& json_body,
                                               std::optional<std::string_view> bearer = {}) const;

  private:
    SigninHttpClient(std::string base, std::string extra_ca_file, HttpSettings http, bool fallback);
    friend SigninHttpClient signin_http_client(const SigninOptions& options);

    std::string m_base;
    std::string m_extra_ca_file;
    HttpSettings m_http;
    bool m_fallback = false;
};

// The client with the user agent and time-outs of `options.http`; when those cannot make a
// client (a user agent that is not a header value, a time-out that is not positive), a client
// with default settings: no user agent, a total time-out of 30 seconds. The extra CA stays
// trusted either way.
SigninHttpClient signin_http_client(const SigninOptions& options);

}  // namespace telvo::signin
