// Downloads streamed through a page, update installs and catalogue installs, end to end: a page in
// the main window calls the commands and the test looks at the files, children and exit code.

#include <sys/resource.h>
#include <sys/stat.h>

#include <glib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "e2e/shell_fixture.h"
#include "framework/glib_ptr.h"
#include "support/stand_ins.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string base64(std::string_view bytes) {
    trellis::GCharPtr text(
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return text.get();
}

// A sh program followed by `padding` bytes of every value, which sh never reaches.
std::string sh_program(const std::string& body, std::size_t padding = 0) {
    std::string text = "#!/bin/sh\n" + body + "\nexit 0\n";
    for (std::size_t i = 0; i < padding; ++i)
        text.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
    return text;
}

int mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The file's text once it has some; empty when none came within `timeout`.
std::string wait_for_text(const std::string& path, std::chrono::milliseconds timeout) {
    for (auto end = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
        std::string text = testsupport::read_file(path);
        if (!text.empty() || Clock::now() >= end) return text;
    }
}

using DownloadCommandsE2e = ShellFixture;

struct ProgressCase {
    const char* name;
    json begin;
    std::vector<std::pair<std::string, json>> chunks;  // data, reply
    std::vector<std::string> events;                   // payloads as the page serialises them
};

TEST_F(DownloadCommandsE2e, UpdateChunksSendProgressEventsToAListeningPage) {
    start_shell();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    ASSERT_EQ(
        value("main",
              "window.__progress = []; window.__SHELL__.event.listen("
              "'telvo://update-progress', function (e) {"
              " __progress.push(JSON.stringify(e.payload)); }).then(function () { return 1; })"),
        1);

    const std::vector<ProgressCase> cases = {
        {"no announced size",
         {{"filename", "Telvo-Setup-2.0.exe"}},
         {{"QUJD", {{"ok", 3}}}, {"*", {{"err", "bad base64"}}}, {"QUJDRA==", {{"ok", 7}}}},
         {R"({"received":3,"total":0,"percent":-1})", R"({"received":7,"total":0,"percent":-1})"}},
        {"more than announced",
         {{"filename", "Telvo-Setup-2.0.exe"}, {"total", 4}},
         {{"QUJD", {{"ok", 3}}}, {"QUJD", {{"ok", 6}}}},
         {R"({"received":3,"total":4,"percent":75})", R"({"received":6,"total":4,"percent":100})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value("main", "window.__progress = [], 1");
        json begun = call("main", "telvo_update_begin", c.begin);
        EXPECT_EQ(begun, json({{"ok", m_home->file("telvo-update/Telvo-Setup-2.0.exe")}}));
        for (const auto& [data, reply] : c.chunks) {
            EXPECT_EQ(call("main", "telvo_update_chunk", {{"data", data}}), reply) << data;
        }
        json events;
        for (int i = 0; i < 100; ++i) {
            events = value("main", "__progress");
            if (events.size() >= c.events.size()) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(events, json(c.events));
    }
}

struct UpdateCase {
    const char* name;
    const char* filename;
    bool chmod_first;      // a Windows installer cannot run here: a sh stand-in takes its place
    const char* ran_with;  // what the installer recorded, or nullptr: it must not run
    bool via_xdg_open;
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateInstallE2e : public ShellFixture, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateInstallE2e, RunsTheInstallerAndExitsShortlyAfterTheReply) {
    const UpdateCase& c = GetParam();
    testsupport::StandInDir stand_ins;
    stand_ins.add("xdg-open");
    const std::string marker = m_home->file("installer-ran");
    const std::string installer =
        sh_program("printf 'ran:%s' \"$*\" > " + testsupport::sh_quote(marker));
    const std::string path = m_home->file(std::string("telvo-update/") + c.filename);

    start_shell({}, {{"PATH", stand_ins.path_env()}});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(
        call("main", "telvo_update_begin", {{"filename", c.filename}, {"total", installer.size()}}),
        json({{"ok", path}}));
    // Nothing appended yet: refused, and the shell keeps running.
    EXPECT_EQ(call("main", "telvo_update_install"), json({{"err", "incomplete download"}}));
    EXPECT_EQ(call("main", "telvo_update_chunk", {{"data", base64(installer)}}),
              json({{"ok", installer.size()}}));
    if (c.chmod_first) {
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    EXPECT_EQ(call("main", "telvo_update_install"), json({{"ok", path}}));
    const auto replied = Clock::now();
    EXPECT_EQ(m_shell->wait_for_exit(20s), 0) << shell_stderr();
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - replied);
    EXPECT_GE(after, 500ms);
    EXPECT_LE(after, 5s);

    if (c.ran_with) {
        EXPECT_EQ(wait_for_text(marker, 5s), c.ran_with);
    }
    if (c.via_xdg_open) {
        ASSERT_TRUE(stand_ins.wait_for_calls("xdg-open", 1, 5s));
        EXPECT_EQ(stand_ins.calls("xdg-open"), (std::vector<std::vector<std::string>>{{path}}));
        EXPECT_FALSE(std::filesystem::exists(marker)) << "a package is never run as a program";
    } else {
        EXPECT_TRUE(stand_ins.calls("xdg-open").empty());
        EXPECT_EQ(mode_of(path), 0755);
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << "the download stays";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UpdateInstallE2e,
    ::testing::Values(UpdateCase{"AppImage", "Telvo-Smart-Home-2.1.AppImage", false, "ran:", false},
                      UpdateCase{"UpperCaseExe", "SETUP.EXE", true, "ran:/S /UPDATE /R", false},
                      UpdateCase{"Deb", "telvo-smart-home_2.1_amd64.deb", false, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadCommandsE2e, CatalogueAppImageIsInstalledListedAndLaunched) {
    const std::string marker = m_home->file("launched");
    // Large enough for the argument path to matter, split where base64 groups do not line up.
    const std::string program =
        sh_program("printf launched > " + testsupport::sh_quote(marker), 3 << 20);
    const std::size_t split = 1'000'001;
    const std::string download = m_home->file("telvo-brindo/Telvo-Notes-1.4.AppImage");
    const std::string installed = m_home->file("Applications/Telvo-Notes-1.4.AppImage");

    start_shell();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(call("main", "telvo_brindo_begin",
                   {{"filename", "Telvo-Notes-1.4.AppImage"}, {"total", program.size()}}),
              json({{"ok", download}}));
    EXPECT_EQ(call("main", "telvo_brindo_chunk", {{"data", base64(program.substr(0, split))}}),
              json({{"ok", split}}));
    EXPECT_EQ(call("main", "telvo_brindo_chunk", {{"data", base64(program.substr(split))}}),
              json({{"ok", program.size()}}));

    EXPECT_EQ(call("main", "telvo_brindo_install"),
              json({{"ok", {{"exit", 0}, {"path", installed}}}}));
    EXPECT_TRUE(testsupport::read_file(installed) == program) << "content differs";
    EXPECT_EQ(mode_of(installed), 0755);
    EXPECT_FALSE(std::filesystem::exists(download)) << "the download is deleted";
    EXPECT_EQ(call("main", "telvo_brindo_install"), json({{"err", "no download in progress"}}));

    EXPECT_EQ(call("main", "telvo_brindo_installed"), json({{"ok",
                                                             {{{"key", "Telvo-Notes-1.4.AppImage"},
                                                               {"name", "Telvo-Notes-1.4"},
                                                               {"version", "1.4"},
                                                               {"location", installed}}}}}));
    // The page reads the members in this order.
    EXPECT_EQ(value("main",
                    "__SHELL__.core.invoke('telvo_brindo_installed').then(function (l) {"
                    " return Object.keys(l[0]).join(); })"),
              "key,name,version,location");
    EXPECT_EQ(call("main", "telvo_brindo_launch", {{"path", "\"" + installed + "\""}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(wait_for_text(marker, 10s), "launched");
}

// A write past the file-size limit raises SIGXFSZ, which by default ends the process: the shell
// answers such a chunk with the write's error and lives on, while a program it starts meets the
// limit as any program does.
TEST_F(DownloadCommandsE2e, AChunkPastTheFileSizeLimitFailsAndTheShellLivesOn) {
    constexpr std::size_t limit = 1 << 20;
    constexpr std::size_t piece = 700'000;
    const std::string download = m_home->file("telvo-brindo/Telvo-Big-1.0.AppImage");
    const std::string probe = m_home->file("telvo-limit-probe");
    const std::string status = m_home->file("probe-status");
    ASSERT_TRUE(
        testsupport::write_file(probe, sh_program("head -c 2000000 /dev/zero > " +
                                                  testsupport::sh_quote(m_home->file("probe-out")) +
                                                  "; echo $? > " + testsupport::sh_quote(status))));
    ASSERT_EQ(::chmod(probe.c_str(), 0755), 0);

    start_shell();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    // On the shell alone, once its page runs: the web processes it starts would inherit it.
    const rlimit fsize{limit, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(m_shell->pid(), RLIMIT_FSIZE, &fsize, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(call("main", "telvo_brindo_begin", {{"filename", "Telvo-Big-1.0.AppImage"}}),
              json({{"ok", download}}));
    const std::string chunk =
        "call('telvo_brindo_chunk', {data: btoa('a'.repeat(" + std::to_string(piece) + "))})";
    EXPECT_EQ(value("main", chunk), json({{"ok", piece}}));
    EXPECT_EQ(eval("main", chunk, 10s), json({{"value", {{"err", "File too large"}}}}));
    ASSERT_TRUE(m_shell->running()) << "exit " << m_shell->wait_for_exit(0ms).value_or(-1);
    EXPECT_EQ(std::filesystem::file_size(download), piece) << "cut back to what was counted";
    EXPECT_EQ(call("main", "telvo_brindo_chunk", {{"data", "QUJD"}}), json({{"ok", piece + 3}}));

    EXPECT_EQ(call("main", "telvo_brindo_launch", {{"path", probe}}), json({{"ok", nullptr}}));
    EXPECT_EQ(wait_for_text(status, 10s), "153\n") << "128 + SIGXFSZ: head ended by the signal";
}

}  // namespace
}  // namespace e2e
