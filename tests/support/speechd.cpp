/*
 * Writes a speech-dispatcher configuration that plays into ALSA's null device, and later ends the
 * daemon that runs under a given runtime directory. The daemon is reached through files alone: its
 * pid file names it, and /proc confirms who it is and shows when it has gone.
 */
#include "speechd.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "fatal.h"
#include "temp_dir.h"

namespace testsupport {

void write_null_speechd_config(const std::string& xdg_config_home) {
    std::error_code ec;
    std::string dir = xdg_config_home + "/speech-dispatcher";
    std::filesystem::create_directories(dir, ec);
    if (ec || !write_file(dir + "/speechd.conf",
                          "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n"))
        fatal("cannot write " + dir + "/speechd.conf");
}

void stop_speechd(const std::string& xdg_runtime_dir) {
    std::string text = read_file(xdg_runtime_dir + "/speech-dispatcher/pid/speech-dispatcher.pid");
    int pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // A missing pid file reads as empty text and fails to parse. Values up to 1 are refused
    // because kill() treats 0 and negative numbers as process groups, and 1 is init.
    if (ec != std::errc() || pid <= 1) return;
    // Only the daemon serving this runtime directory: the pid may since belong to another.
    std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    // The added "/" keeps a directory such as /tmp/a from matching a daemon that serves /tmp/ab.
    if (cmdline.find("speech-dispatcher") == std::string::npos ||
        cmdline.find(xdg_runtime_dir + "/") == std::string::npos)
        return;
    kill(static_cast<pid_t>(pid), SIGTERM);
    // Wait until it has stopped writing into the runtime directory (a zombie counts as gone).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The command name in parentheses may itself contain ")", hence the last one. In "123 (sd)
        // S" it is at index 7 and the state letter at 9.
        std::size_t close_paren = stat.rfind(')');
        if (stat.empty() || close_paren == std::string::npos || close_paren + 2 >= stat.size() ||
            stat[close_paren + 2] == 'Z')
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport
