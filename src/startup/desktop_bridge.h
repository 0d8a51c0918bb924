#pragma once
#include <string>
#include <string_view>

namespace telvo {
// The bridge text as shipped, with the platform's domain still a token.
extern const std::string_view desktop_bridge_template;
// The bridge text with the platform's domain in place; made once, on first use.
const std::string& desktop_bridge();
std::string bridge_with_domain(std::string_view bridge_template, std::string_view domain);
}  // namespace telvo
