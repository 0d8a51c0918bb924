#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace testsupport {

// A temporary directory of recording stand-in programs (sh scripts) to put first on PATH.
class StandInDir {
  public:
    StandInDir();
    ~StandInDir();
    StandInDir(const StandInDir&) = delete;
    StandInDir& operator=(const StandInDir&) = delete;

    // Writes an executable `name` that appends one line per call to its record (every argument
    // hex-encoded, so spaces, newlines and empty arguments survive), then runs `extra_sh` (may
    // be empty; "$@" holds the arguments), then exits with `exit_code`. Adding a name again
    // replaces the program and keeps its record.
    void add(const std::string& name, int exit_code = 0, const std::string& extra_sh = "");
    // The argument lists of every completed call, in order.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;
    bool wait_for_calls(const std::string& name, std::size_t n,
                        std::chrono::milliseconds timeout) const;

    const std::string& dir() const { return m_bin; }
    // dir() + ":" + this process's PATH
    std::string path_env() const;

  private:
    std::string record_path(const std::string& name) const;

    TempDir m_root;
    std::string m_bin;
};

// `s` as one single-quoted sh word.
std::string sh_quote(const std::string& s);

}  // namespace testsupport
