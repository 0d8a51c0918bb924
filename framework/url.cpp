#include "framework/url.h"

#include <arpa/inet.h>
#include <glib.h>

#include <array>
#include <charconv>
#include <cstdint>

#include "framework/glib_ptr.h"
#include "framework/text.h"

namespace trellis {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool all_of(std::string_view s, bool (*pred)(char)) {
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}

// User information of unreserved, sub-delimiter, ":" and "%" characters: none of them ends
// it or the host in any reading. The engine writes every other character percent-encoded.
bool valid_userinfo(std::string_view s) {
    constexpr std::string_view others = "-._~!$&'()*+,;=:%";
    if (s.empty()) return false;
    for (char c : s) {
        if (!(is_alpha(c) || is_digit(c) || others.find(c) != std::string_view::npos)) return false;
    }
    return true;
}

// A decimal number from 0 to `max` written without a leading zero; none otherwise.
std::optional<int> canonical_decimal(std::string_view s, int max) {
    if (s.empty() || s.size() > 5 || !all_of(s, is_digit)) return std::nullopt;
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    if (v > max) return std::nullopt;
    return v;
}

// The engine reads a host whose last label is a number (decimal, octal or "0x" hex) as IPv4.
bool number_label(std::string_view label) {
    if (!label.empty() && all_of(label, is_digit)) return true;
    return label.size() >= 2 && label[0] == '0' && ascii_lower(label[1]) == 'x' &&
           all_of(label.substr(2), is_hex);
}

bool canonical_ipv4(std::string_view host) {
    int parts = 0;
    while (true) {
        auto dot = host.find('.');
        if (!canonical_decimal(host.substr(0, dot), 255)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// A domain of non-empty labels of letters, digits, "-" and "_"; lower case already. Punycode
// labels are refused: the engine decodes and validates them by tables we do not carry.
bool canonical_domain_or_ipv4(std::string_view host) {
    std::string_view last;
    std::string_view rest = host;
    while (true) {
        auto dot = rest.find('.');
        std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.starts_with("xn--")) return false;
        for (char c : label) {
            if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '_')) return false;
        }
        last = label;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return number_label(last) ? canonical_ipv4(host) : true;
}

// The engine's serialization of an IPv6 address: lower-case hex pieces without leading zeros,
// the first longest run of two or more zero pieces written "::".
std::string ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> piece{};
    for (int i = 0; i < 8; ++i) piece[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (piece[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && piece[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char buf[4];
        int n = 0;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned d = (piece[i] >> shift) & 15;
            if (d || n || shift == 0) buf[n++] = hex[d];
        }
        out.append(buf, n);
        if (i < 7) out += ':';
    }
    return out;
}

bool canonical_ipv6(std::string_view literal) {
    if (literal.empty() || literal.size() > 39) return false;
    for (char c : literal) {
        if (!is_hex(c) && c != ':') return false;  // no embedded IPv4, no zone
    }
    const std::string text(literal);
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return false;
    return ipv6_text(bytes) == text;
}

}  // namespace

std::optional<WebAddress> read_web_address(std::string_view text) {
    // A backslash ends the host and the path to the engine; in the query and the fragment it is
    // kept as it is by every reading (and the engine writes it so).
    const auto query_or_fragment = text.find_first_of("?#");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F || (c == '\\' && i < query_or_fragment)) return std::nullopt;
    }
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::nullopt;
    }

    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    WebAddress a;
    a.scheme = ascii_lower(text.substr(0, colon));
    if (a.scheme != "https" && a.scheme != "http") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    const std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    std::string_view userinfo;
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        userinfo = authority.substr(0, at);
        if (!valid_userinfo(userinfo)) return std::nullopt;
        authority.remove_prefix(at + 1);
    }

    std::string_view port_text;
    bool has_port = false;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = ascii_lower(authority.substr(1, close - 1));
        if (!canonical_ipv6(a.host)) return std::nullopt;
        a.host = "[" + a.host + "]";
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        const auto port_colon = authority.find(':');
        a.host = ascii_lower(authority.substr(0, port_colon));
        if (!canonical_domain_or_ipv4(a.host)) return std::nullopt;
        if (port_colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(port_colon + 1);
        }
    }
    if (has_port) {
        auto port = canonical_decimal(port_text, 65535);
        if (!port) return std::nullopt;
        const int default_port = a.scheme == "https" ? 443 : 80;
        if (*port != default_port) a.port = *port;
    }

    a.text = a.scheme + "://";
    if (!userinfo.empty()) {
        a.text += userinfo;
        a.text += '@';
    }
    a.text += a.host;
    if (a.port >= 0) a.text += ":" + std::to_string(a.port);
    if (!tail.starts_with('/')) a.text += '/';
    a.text += tail;
    return a;
}

bool is_absolute_url(std::string_view text) {
    const std::string owned(text);
    if (owned.size() != std::string_view(owned.c_str()).size()) return false;  // embedded NUL
    GError* raw_error = nullptr;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = g_uri_split(
        owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
        &scheme, nullptr, &host, nullptr, nullptr, nullptr, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    GCharPtr owned_scheme(scheme);
    GCharPtr owned_host(host);
    if (!ok || !scheme) return false;
    if (!host || !*host) return true;
    std::string h(host);
    if (g_hostname_is_non_ascii(h.c_str())) {
        GCharPtr ascii(g_hostname_to_ascii(h.c_str()));
        if (!ascii) return false;
        h = ascii.get();
    }
    return acceptable_host(ascii_lower(h));
}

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

int effective_port(const WebAddress& address) {
    if (address.port >= 0) return address.port;
    return address.scheme == "https" ? 443 : 80;
}

}  // namespace trellis
