#pragma once
// The one invoke handler: matches the 23 own commands by name and runs each inline, as a direct
// call or as a task.

#include <optional>
#include <string_view>

#include "framework/invocation.h"

namespace telvo {

enum class RunMode { Inline, Direct, Task };

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    void (*run)(trellis::Invocation&);
};

// The entry for exactly this name (case-sensitive, whole name), or none.
const CommandEntry* find_command(std::string_view name);

// False, with the invocation untouched, for a name it does not serve.
bool dispatch_command(trellis::Invocation& inv);

}  // namespace telvo
