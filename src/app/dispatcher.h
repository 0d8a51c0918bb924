#pragma once
// The one invoke handler: matches the 23 own commands by name and runs each inline, as a direct
// call or as a task.

#include <optional>
#include <string_view>

#include "framework/invocation.h"

namespace telvo {

// Where a command runs: to its end on the main thread, which delivers page calls, before
// dispatch returns (every handler extracts its own arguments, so "inline" and "direct call"
// commands run alike); or as a detached task on the task pool.
enum class RunMode { OnMainThread, DetachedTask };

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
