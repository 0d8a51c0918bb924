#pragma once
// The permission table: the program's own manifest, the framework's "core" manifest and one
// manifest per built-in command set (as the sets declare themselves), all made by one naming rule
// from lists of command names.

#include <span>
#include <string>
#include <string_view>

#include "framework/acl.h"

namespace telvo {

inline constexpr std::string_view own_manifest_key = "__app-acl__";
inline constexpr std::string_view core_manifest_key = "core";

// The 26 own commands, in the order of the own command table.
std::span<const std::string_view> own_commands();

// "set_title" -> "set-title".
std::string kebab_case(std::string_view command);
// "allow-" or "deny-" followed by the kebab form.
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The eleven manifests, keyed "__app-acl__", "core" and "core:<plugin>".
trellis::PermissionTable build_permission_table();

}  // namespace telvo
