#pragma once
// Starting helper programs: detached (reaped by the event loop) or waited for, with a time-out.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"

namespace trellis {

enum class Stdio { Inherit, Null };

struct SpawnOptions {
    Stdio in = Stdio::Inherit, out = Stdio::Inherit, err = Stdio::Inherit;
};

// Starts argv[0] (searched on PATH when it has no slash) and does not wait. The default main
// context reaps the child when it ends, so it never lingers as a zombie while the loop runs. Error:
// the system error's text, e.g. "No such file or directory".
Result<pid_t> spawn_detached(const std::vector<std::string>& argv, SpawnOptions opts = {});

// Starts argv and waits for it: the exit code, or -1 when it was ended by a signal. With a
// time-out, a child still running then is killed (SIGKILL) and reaped, and the result is the
// error "timed out".
Result<int> run_and_wait(const std::vector<std::string>& argv, SpawnOptions opts = {},
                         std::optional<std::chrono::milliseconds> timeout = {});

// Makes a write past the file-size limit (RLIMIT_FSIZE) fail with EFBIG instead of ending this
// process with SIGXFSZ. The signal is caught, not ignored, so that every program started from
// here (by us, GLib or the web engine) gets it back at its default. Call it before any thread
// starts.
void survive_file_size_limit();

// This program's own executable (/proc/self/exe).
Result<std::string> current_executable();

}  // namespace trellis
