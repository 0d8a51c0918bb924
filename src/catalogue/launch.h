#pragma once
// Starting an installed Telvo program from the catalogue page.

#include <string_view>

#include "framework/result.h"

namespace telvo::brindo {

// Strips surrounding double quotes; the path must name the platform ("telvo" or "تلوو", any case)
// and exist. The program starts detached with no arguments. Errors: "not a Telvo program",
// "not installed", or the system error's text.
trellis::Status launch_program(std::string_view path);

}  // namespace telvo::brindo
