/*
 * Decides whether a page may call a command. Patterns are compiled from text first; a call is then
 * checked against the denied grants and after that against the allowed ones, and without a
 * matching allowed grant it is refused. A grant applies when the window or webview label fits one
 * of its globs and its context fits the page, which is either local or at a remote address that a
 * URL pattern matches. The page's address is parsed only when a remote grant needs it, and the
 * result is kept per thread.
 */
#include "framework/acl.h"

#include <glib.h>

#include <algorithm>

#include "framework/glib_ptr.h"
#include "framework/text.h"
#include "framework/url.h"

namespace trellis {

namespace {

// Normalizing by scheme supplies the default port when a pattern has none, 443 for https, so it
// can be compared with a page's effective port. Path, query and fragment keep their escapes, so
// "%2A" is not taken for a "*".
constexpr GUriFlags uri_flags =
    static_cast<GUriFlags>(G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED);

// Index of the next UTF-8 character after the one that starts at `i`.
std::size_t next_char(std::string_view s, std::size_t i) {
    // Continuation bytes have the form 10xxxxxx. From the start of "é", bytes C3 A9, the index
    // moves from 0 to 2.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// Matches the whole text, with "*" for any run of characters and "?" for one character. Only the
// latest star is remembered, since widening an earlier one could not help. For "a*c" and "abcc"
// the star first takes "b"; the "c" after it then leaves text over, so the star grows to "bc" and
// the last "c" matches.
bool glob_match(std::string_view pattern, std::string_view text) {
    constexpr std::size_t none = std::string_view::npos;
    std::size_t p = 0, t = 0;
    std::size_t star = none, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t = next_char(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != none) {
            p = star + 1;
            // Widens the star by one whole character, so a later "?" does not start in the middle
            // of a UTF-8 sequence.
            resume = next_char(text, resume);
            t = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool empty_or_wildcard(const char* part) {
    return part == nullptr || *part == '\0' || std::string_view(part) == "*";
}

// The calling page's address as the engine serialized it, read by the one address reader: the
// host a pattern is matched against is the host the engine loaded. An address that the reader
// refuses matches no remote pattern. It is read only when a remote grant is reached. Calls come
// from a page many times in a row, so the last address read on this thread is kept.
class LazyOrigin {
  public:
    explicit LazyOrigin(std::string_view url) : m_url(url) {}
    // The pointer leads into storage of this thread and holds until the next call here with a
    // different address. Null means that the address was refused.
    const WebAddress* get() {
        thread_local std::string last_url;
        thread_local std::optional<WebAddress> last_origin;
        thread_local bool parsed = false;
        // The separate flag lets a refused address be remembered too, and keeps an empty first
        // address from passing for one already read.
        if (!parsed || last_url != m_url) {
            last_origin = read_web_address(m_url);
            last_url.assign(m_url);
            parsed = true;
        }
        return last_origin ? &*last_origin : nullptr;
    }

  private:
    std::string_view m_url;
};

bool any_glob(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const GlobPattern& g) { return g.matches(label); });
}

// One matching label is enough, from either the window or the webview list. A local grant never
// covers a remote page, nor a remote grant a local one. The label test comes first, so the address
// is not parsed for grants that fail it.
bool grant_covers(const CommandGrant& grant, const CallOrigin& origin, bool local,
                  LazyOrigin& page) {
    if (!any_glob(grant.windows, origin.window_label) &&
        !any_glob(grant.webviews, origin.webview_label)) {
        return false;
    }
    if (grant.context.kind == ExecutionContext::Kind::Local) return local;
    if (local || !grant.context.pattern) return false;
    const WebAddress* o = page.get();
    return o && grant.context.pattern->matches(*o);
}

bool any_grant_covers(const GrantTable& table, std::string_view key, const CallOrigin& origin,
                      bool local, LazyOrigin& page) {
    auto it = table.find(key);
    if (it == table.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const CommandGrant& g) { return grant_covers(g, origin, local, page); });
}

}  // namespace

// Any text is a valid glob, so this does not fail.
Result<GlobPattern> GlobPattern::compile(std::string_view text) {
    GlobPattern g;
    g.m_text = std::string(text);
    return g;
}

bool GlobPattern::matches(std::string_view label) const {
    return glob_match(m_text, label);
}

// Accepts a scheme, a host and an optional port. A path, query or fragment may be there only if it
// is empty or a plain wildcard; anything narrower is refused with an error, because matching would
// ignore it and the grant would reach further than its text says.
Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    const std::string owned(text);
    auto bad = [&](std::string_view why) {
        return err("invalid URL pattern \"" + owned + "\": " + std::string(why));
    };
    GError* raw_error = nullptr;
    GUriPtr uri(g_uri_parse(owned.c_str(), uri_flags, &raw_error));
    if (!uri) {
        std::string why = raw_error ? raw_error->message : "cannot parse";
        g_clear_error(&raw_error);
        return bad(why);
    }
    const char* host = g_uri_get_host(uri.get());
    if (host == nullptr || *host == '\0') return bad("no host");
    if (g_uri_get_userinfo(uri.get()) != nullptr) return bad("user information is not supported");
    const std::string_view path = g_uri_get_path(uri.get());
    if (!(path.empty() || path == "/" || path == "/*" || path == "*")) {
        return bad("only scheme and host are supported");
    }
    if (!empty_or_wildcard(g_uri_get_query(uri.get())) ||
        !empty_or_wildcard(g_uri_get_fragment(uri.get()))) {
        return bad("only scheme and host are supported");
    }

    UrlPattern p;
    p.m_text = owned;
    p.m_scheme = g_uri_get_scheme(uri.get());
    std::string h = ascii_lower(host);
    if (h.starts_with("*.")) {
        p.m_wildcard = true;
        h.erase(0, 2);
    }
    if (h.find('*') != std::string::npos) return bad("a wildcard is allowed only as first label");
    if (!acceptable_host(h)) return bad("forbidden character in host");
    // GLib returns an IPv6 host without brackets, so "::1" becomes "[::1]" again.
    if (h.find(':') != std::string::npos) h = "[" + h + "]";  // as the engine writes IPv6
    p.m_host = std::move(h);
    p.m_port = g_uri_get_port(uri.get());
    return p;
}

// Scheme and port must be equal. With "example.com" as wildcard domain, "a.example.com" has 13
// characters, so the dot is expected at 13 - 11 - 1 = 1 and found. "badexample.com" has a "d" at
// index 2 and fails, and "example.com" itself is too short.
bool UrlPattern::matches_origin(std::string_view scheme, std::string_view host, int port) const {
    if (scheme != m_scheme || port != m_port) return false;
    if (!m_wildcard) return iequals(host, m_host);
    // One or more characters, a dot, then the domain.
    if (host.size() < m_host.size() + 2) return false;
    const std::size_t dot = host.size() - m_host.size() - 1;
    return host[dot] == '.' && iequals(host.substr(dot + 1), m_host);
}

bool UrlPattern::matches(std::string_view url) const {
    const auto address = read_web_address(url);
    return address && matches(*address);
}

bool UrlPattern::matches(const WebAddress& address) const {
    return matches_origin(address.scheme, address.host, effective_port(address));
}

// The prefix alone is not enough: the origin followed by more host characters or a port would be
// another origin, so the next character has to begin a path, query or fragment.
bool is_local_page(std::string_view url) {
    if (!url.starts_with(local_origin)) return false;
    if (url.size() == local_origin.size()) return true;
    const char next = url[local_origin.size()];
    return next == '/' || next == '?' || next == '#';
}

bool command_allowed(const ResolvedGrants& grants, std::string_view key, const CallOrigin& origin) {
    const bool local = is_local_page(origin.page_url);
    LazyOrigin page(origin.page_url);
    // Denied grants come first, so a denial wins over any allowed grant for the same call.
    if (any_grant_covers(grants.denied, key, origin, local, page)) return false;
    return any_grant_covers(grants.allowed, key, origin, local, page);
}

std::string acl_refusal(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not allowed by ACL";
    return text;
}

}  // namespace trellis
