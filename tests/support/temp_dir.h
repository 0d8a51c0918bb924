#pragma once

#include <string>

#include <sys/types.h>

namespace testsupport {

// A fresh private directory under $TMPDIR (or /tmp), removed with everything in it on
// destruction. Only the process that made it removes it, so a forked child that exits
// never deletes its parent's files.
class TempDir {
  public:
    TempDir();
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string m_path;
    pid_t m_owner;
};

// Writes `content` to `path` (created 0644 or truncated); false on any failure.
bool write_file(const std::string& path, const std::string& content);
// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testsupport
