#pragma once
// Helpers shared by the download tests: environment changes undone, stand-in scripts, files.

#include <chrono>
#include <optional>
#include <string>

namespace downloads_test {

// Sets (or, with none, unsets) one environment variable and restores it when it dies.
class EnvGuard {
  public:
    EnvGuard(std::string name, std::optional<std::string> value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Writes an executable /bin/sh script with the given body.
void write_script(const std::string& path, const std::string& body);

// Waits until the file exists and is not empty; false after the deadline.
bool wait_for_file(const std::string& path,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));

std::string encode_base64(const std::string& bytes);

// The permission bits of a file; -1 when it cannot be read.
int file_mode(const std::string& path);
bool exists(const std::string& path);

}  // namespace downloads_test
