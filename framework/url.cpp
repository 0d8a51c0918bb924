#include "framework/url.h"

#include <glib.h>

#include <algorithm>

#include "framework/glib_ptr.h"

namespace trellis {

namespace {

struct GUriDeleter {
    void operator()(GUri* u) const { g_uri_unref(u); }
};

std::optional<std::string> normalize_host(const char* raw) {
    std::string host(raw);
    if (g_hostname_is_non_ascii(host.c_str())) {
        GCharPtr ascii(g_hostname_to_ascii(host.c_str()));
        if (!ascii) return std::nullopt;
        host = ascii.get();
    }
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return g_ascii_tolower(c); });
    if (!acceptable_host(host)) return std::nullopt;
    return host;
}

}  // namespace

bool acceptable_host(std::string_view host) {
    constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
    if (host.empty()) return false;
    const bool ipv6 = host.find(':') != std::string_view::npos;
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        if (ipv6) {
            if (!g_ascii_isxdigit(c) && c != ':' && c != '.') return false;
            continue;
        }
        if (c <= 0x20 || c >= 0x7F) return false;
        if (forbidden.find(ch) != std::string_view::npos) return false;
    }
    return true;
}

std::optional<Url> parse_url(std::string_view text) {
    std::string owned(text);
    GError* raw_error = nullptr;
    std::unique_ptr<GUri, GUriDeleter> uri(g_uri_parse(
        owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
        &raw_error));
    GErrorPtr error(raw_error);
    if (!uri) return std::nullopt;

    Url url;
    url.scheme = g_uri_get_scheme(uri.get());
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](unsigned char c) { return g_ascii_tolower(c); });
    const char* host = g_uri_get_host(uri.get());
    if (host && *host) {
        url.host = normalize_host(host);
        if (!url.host) return std::nullopt;
    }
    url.port = g_uri_get_port(uri.get());
    if ((url.scheme == "https" && url.port == 443) || (url.scheme == "http" && url.port == 80)) {
        url.port = -1;
    }
    url.path = g_uri_get_path(uri.get());
    if (url.host && url.path.empty() && (url.scheme == "https" || url.scheme == "http")) {
        url.path = "/";
    }
    if (const char* q = g_uri_get_query(uri.get())) url.query = q;
    if (const char* f = g_uri_get_fragment(uri.get())) url.fragment = f;

    std::string out = url.scheme + ":";
    if (host) {
        out += "//";
        if (const char* user = g_uri_get_userinfo(uri.get())) out += std::string(user) + "@";
        if (url.host) {
            bool v6 = url.host->find(':') != std::string::npos;
            out += v6 ? "[" + *url.host + "]" : *url.host;
        }
        if (url.port >= 0) out += ":" + std::to_string(url.port);
    }
    out += url.path;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    url.text = std::move(out);
    return url;
}

int effective_port(const Url& url) {
    if (url.port >= 0) return url.port;
    if (url.scheme == "https") return 443;
    if (url.scheme == "http") return 80;
    return -1;
}

}  // namespace trellis
