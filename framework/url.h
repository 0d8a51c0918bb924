#pragma once
// Absolute URLs parsed as a browser would for what we compare: scheme and host lower-cased,
// default port dropped, an empty http(s) path made "/".

#include <optional>
#include <string>
#include <string_view>

namespace trellis {

struct Url {
    std::string scheme;               // lower-case
    std::optional<std::string> host;  // lower-case ASCII; none when the URL has no host
    int port = -1;                    // -1: absent or the scheme's default
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string text;  // the normalized serialization
};

// None when `text` is not an absolute URL or its host has a character a browser refuses.
std::optional<Url> parse_url(std::string_view text);

// False for a host a browser's parser refuses and GUri lets through: an empty one, a space or
// another forbidden character. GUri has already percent-decoded the host; an IPv6 literal comes
// without its brackets.
bool acceptable_host(std::string_view host);

// The port in use: the explicit one, else the scheme's default (443, 80), else -1.
int effective_port(const Url& url);

}  // namespace trellis
