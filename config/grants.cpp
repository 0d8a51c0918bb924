#include "config/grants.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "config/permission_table.h"

namespace telvo {

namespace {

using trellis::CommandGrant;
using trellis::err;
using trellis::ExecutionContext;
using trellis::GlobPattern;
using trellis::PermissionTable;
using trellis::Result;
using trellis::Status;
using trellis::UrlPattern;

constexpr std::string_view window_patterns[] = {"main", "telvo-battle-*", "private-*"};

// Default sets may name sets of other manifests; this bounds a cycle in faulty data.
constexpr int max_depth = 8;

struct ResolvedCommands {
    std::set<std::string, std::less<>> allowed;
    std::set<std::string, std::less<>> denied;
};

// The table key of a command of manifest `manifest`: bare for the own manifest,
// "plugin:<name>|<command>" for "core:<name>".
Result<std::string> command_key(std::string_view manifest, std::string_view command) {
    if (manifest == own_manifest_key) return std::string(command);
    constexpr std::string_view prefix = "core:";
    if (manifest.starts_with(prefix) && manifest.size() > prefix.size()) {
        std::string key = "plugin:";
        key += manifest.substr(prefix.size());
        key += '|';
        key += command;
        return key;
    }
    return err("manifest \"" + std::string(manifest) + "\" has no commands");
}

// A reference is "<manifest>:<identifier>", or a bare identifier of the manifest it appears in.
Status resolve_reference(const PermissionTable& table, std::string_view within,
                         std::string_view reference, int depth, ResolvedCommands& out) {
    if (depth > max_depth) return err("permission sets nest too deeply");
    std::string_view manifest_key = within;
    std::string_view identifier = reference;
    if (const std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
        manifest_key = reference.substr(0, colon);
        identifier = reference.substr(colon + 1);
    }
    const auto manifest = table.find(std::string(manifest_key));
    if (manifest == table.end()) {
        return err("unknown permission manifest \"" + std::string(manifest_key) + "\"");
    }
    const trellis::PermissionManifest& m = manifest->second;

    const trellis::PermissionGroup* group = nullptr;
    if (identifier == "default" && m.default_set) {
        group = &*m.default_set;
    } else if (auto set = m.permission_sets.find(std::string(identifier));
               set != m.permission_sets.end()) {
        group = &set->second;
    }
    if (group) {
        for (const std::string& member : group->members) {
            Status s = resolve_reference(table, manifest_key, member, depth + 1, out);
            if (!s) return s;
        }
        return {};
    }

    const auto permission = m.permissions.find(std::string(identifier));
    if (permission == m.permissions.end()) {
        return err("unknown permission \"" + std::string(reference) + "\"");
    }
    for (const std::string& c : permission->second.commands_allow) {
        out.allowed.insert(TRY(command_key(manifest_key, c)));
    }
    for (const std::string& c : permission->second.commands_deny) {
        out.denied.insert(TRY(command_key(manifest_key, c)));
    }
    return {};
}

// The application's one capability: what it lets pages call.
std::vector<std::string> capability_permissions() {
    std::vector<std::string> refs;
    refs.push_back(std::string(core_manifest_key) + ":default");
    for (std::string_view c : own_commands()) refs.push_back(allow_permission(c));
    return refs;
}

Result<CommandGrant> make_grant(const std::string* remote_pattern) {
    CommandGrant g;
    if (remote_pattern) {
        auto pattern = TRY(UrlPattern::compile(*remote_pattern));
        g.context.kind = ExecutionContext::Kind::Remote;
        g.context.pattern = std::make_shared<const UrlPattern>(std::move(pattern));
    }
    g.windows.reserve(std::size(window_patterns));
    for (std::string_view w : window_patterns) {
        g.windows.push_back(TRY(GlobPattern::compile(w)));
    }
    return g;
}

// Local first, then the remote patterns in order; every key gets grants of its own.
Result<std::vector<CommandGrant>> make_grants(const std::vector<std::string>& remote_patterns) {
    std::vector<CommandGrant> grants;
    grants.reserve(1 + remote_patterns.size());
    grants.push_back(TRY(make_grant(nullptr)));
    for (const std::string& p : remote_patterns) grants.push_back(TRY(make_grant(&p)));
    return grants;
}

Status fill(trellis::GrantTable& table, const std::set<std::string, std::less<>>& keys,
            const std::vector<std::string>& remote_patterns) {
    for (const std::string& key : keys) {
        table.emplace(key, TRY(make_grants(remote_patterns)));
    }
    return {};
}

}  // namespace

std::span<const std::string_view> granted_window_patterns() {
    return window_patterns;
}

Result<trellis::ResolvedGrants> resolve_grants(const PermissionTable& table,
                                               const GrantHosts& hosts) {
    ResolvedCommands commands;
    for (const std::string& ref : capability_permissions()) {
        TRY(resolve_reference(table, own_manifest_key, ref, 0, commands));
    }
    const std::vector<std::string> remote_patterns = {
        "https://" + hosts.panel_host,
        "https://" + hosts.service_host,
        "https://*." + hosts.domain,
    };
    trellis::ResolvedGrants grants;
    TRY(fill(grants.allowed, commands.allowed, remote_patterns));
    TRY(fill(grants.denied, commands.denied, remote_patterns));
    return grants;
}

}  // namespace telvo
