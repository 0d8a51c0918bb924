#pragma once
// The resolved grants: which command keys pages may call, from which windows and pages.

#include <span>
#include <string>
#include <string_view>

#include "framework/acl.h"
#include "framework/result.h"

namespace telvo {

// The hosts of the remote grants: "https://" + panel host, "https://" + service host and
// "https://*." + domain. The panel host may carry a port.
struct GrantHosts {
    std::string panel_host;
    std::string service_host;
    std::string domain;
};

// Window labels whose pages the grants cover.
std::span<const std::string_view> granted_window_patterns();

// Resolves the application's capability (the "core" default set and the allow permission of
// every own command) against `table`: one key per allowed command, each with its own four
// grants (local, panel host, service host, any subdomain of the domain). An unknown permission or
// a pattern that does not compile is an error.
trellis::Result<trellis::ResolvedGrants> resolve_grants(const trellis::PermissionTable& table,
                                                        const GrantHosts& hosts);

}  // namespace telvo
