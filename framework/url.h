#pragma once
// The one reader of the http and https addresses that the shell decides on and hands on.
//
// RFC 3986 (GUri) and the WHATWG URL Standard (the web engine) read some texts as different
// hosts: "https://a\@b/" is host b to one and host a to the other. So an address is accepted only
// in a form that every reading takes alike, and refused otherwise:
// - no byte below 0x21, no DEL, valid UTF-8: nothing that the engine strips or removes;
// - no backslash before the query or fragment;
// - scheme http or https (any case), then exactly "//";
// - optional user information: unreserved, sub-delimiter, ":" and "%" characters, one "@";
// - a host already in the engine's own form once ASCII is lower-cased: a domain of letters,
//   digits, "-" and "_" in non-empty labels, none "xn--", whose last label is no number; a
//   dotted-decimal IPv4 address; or an IPv6 literal in its compressed form;
// - an optional port of decimal digits without a leading zero, up to 65535.

#include <optional>
#include <string>
#include <string_view>

namespace trellis {

struct WebAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // as the engine serializes it: lower case, an IPv6 literal in brackets
    int port = -1;       // -1: the scheme's default
    // What is handed on: scheme and host lower-cased, the default port dropped, "/" for an
    // empty path; the rest as given.
    std::string text;
};

std::optional<WebAddress> read_web_address(std::string_view text);

// Whether RFC 3986 takes `text` for an absolute URL at all: tells an address that is refused
// apart from a text that is no address.
bool is_absolute_url(std::string_view text);

// False for a host a browser's parser refuses and GUri lets through: an empty one, a space or
// another forbidden character. GUri has already percent-decoded the host; an IPv6 literal comes
// without its brackets.
bool acceptable_host(std::string_view host);

// The port in use: the explicit one, else the scheme's default (443, 80).
int effective_port(const WebAddress& address);

}  // namespace trellis
