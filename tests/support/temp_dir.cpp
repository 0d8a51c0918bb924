/*
 * Provides temporary directories that clean up after themselves, and whole-file reads and writes.
 * A directory remembers the process that created it, and its destructor does nothing in any other;
 * removal is tried plainly first and repeated after permissions have been repaired.
 */
#include "temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fatal.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir("telvo-test-") {}

TempDir::TempDir(const std::string& prefix) : m_owner(getpid()) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made at the file system
    // root.
    std::string pattern =
        (base && *base ? std::string(base) : std::string("/tmp")) + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) fatal("mkdtemp " + pattern + ": " + std::strerror(errno));
    m_path = buf.data();
}

TempDir::~TempDir() {
    if (getpid() != m_owner) return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
    if (!ec) return;
    // A test may have left a directory without write or search permission.
    for (auto it = fs::recursive_directory_iterator(
             m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows symbolic links, so links are skipped to leave their targets
        // outside the tree alone. The change comes before the increment, which is what descends
        // into the directory.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iteration visits what is below the root, not the root itself.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const {
    return m_path + "/" + name;
}

bool write_file(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        // write() may take less than it was offered; the loop continues from where it stopped.
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    return close(fd) == 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace testsupport
