#pragma once

#include <string>
#include <string_view>

namespace telvo::signin {

// ASCII letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case hex
// digits.
std::string percent_encode_component(std::string_view text);

}  // namespace telvo::signin
