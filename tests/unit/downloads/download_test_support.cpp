#include "download_test_support.h"

#include <sys/stat.h>

#include <glib.h>

#include <cstdlib>
#include <thread>

#include "fatal.h"
#include "framework/glib_ptr.h"
#include "temp_dir.h"

namespace downloads_test {

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) m_saved = old;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

EnvGuard::~EnvGuard() {
    if (m_saved)
        setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

void write_script(const std::string& path, const std::string& body) {
    if (!testsupport::write_file(path, "#!/bin/sh\n" + body + "\n") ||
        chmod(path.c_str(), 0755) != 0)
        testsupport::fatal("cannot write script " + path);
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string encode_base64(const std::string& bytes) {
    trellis::GCharPtr text(
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return text.get();
}

int file_mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace downloads_test
