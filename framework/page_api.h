#pragma once
#include <string_view>

namespace trellis {
// The framework's page API bundle, injected into every page before any other script.
extern const std::string_view page_api_script;
}  // namespace trellis
