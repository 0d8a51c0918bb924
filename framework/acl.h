#pragma once
// Permission table and resolved grants of the application context, and the check of one page
// call against them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "framework/url.h"

namespace trellis {

// A window or web view label pattern: "*" matches any run of characters (the empty run too),
// "?" one character; the whole label must match, case-sensitively.
class GlobPattern {
  public:
    static Result<GlobPattern> compile(std::string_view text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
};

// A remote page pattern given as scheme and host alone ("https://host[:port]" or
// "https://*.domain"); path, query and fragment match anything. A wildcard first label matches
// one or more characters before the dot, so the bare domain does not match it.
class UrlPattern {
  public:
    static Result<UrlPattern> compile(std::string_view text);
    bool matches(std::string_view url) const;
    bool matches(const WebAddress& address) const;
    // `scheme` lower-case, `host` as the engine writes it (an IPv6 literal in brackets; compared
    // without regard to ASCII case), `port` the explicit or default port (-1: none).
    bool matches_origin(std::string_view scheme, std::string_view host, int port) const;
    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
    std::string m_scheme;
    std::string m_host;       // without the wildcard label
    bool m_wildcard = false;  // host is "*." + m_host
    int m_port = -1;          // explicit or default port; -1: the scheme has none
};

struct ExecutionContext {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::shared_ptr<const UrlPattern> pattern;  // Remote only
};

struct CommandGrant {
    ExecutionContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scope_id;
};

struct ResolvedScope {};

// std::less<> so that a call's key is looked up without building a string.
using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedGrants {
    GrantTable allowed;
    GrantTable denied;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> global_scopes;
};

struct CommandPermission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<std::string>> scope_allow;  // JSON texts
    std::optional<std::vector<std::string>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionGroup> permission_sets;
    std::optional<std::string> global_scope_schema;  // JSON text
};

using PermissionTable = std::map<std::string, PermissionManifest>;

// The page that made a call: its window and web view labels and its top-level address.
struct CallOrigin {
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view page_url;
};

// The local frontend's address prefix.
inline constexpr std::string_view local_origin = "shell://localhost";

bool is_local_page(std::string_view url);

// True when one of the grants of `key` in the allowed-command table covers the call.
bool command_allowed(const ResolvedGrants& grants, std::string_view key, const CallOrigin& origin);

// "Command <name> not allowed by ACL"
std::string acl_refusal(std::string_view command);

}  // namespace trellis
