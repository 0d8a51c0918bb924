#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "download_test_support.h"
#include "src/catalogue/catalogue_install.h"
#include "src/catalogue/installed_list.h"
#include "src/catalogue/launch.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using downloads_test::encode_base64;
using downloads_test::EnvGuard;
using downloads_test::exists;
using testsupport::read_file;
using namespace telvo;
using namespace telvo::brindo;

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string random_bytes(std::size_t n) {
    std::mt19937 rng(7);
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    return bytes;
}

// A private TMPDIR for downloads and a private HOME for the Applications folder.
class CatalogueTest : public ::testing::Test {
  protected:
    std::string download(std::string_view name, const std::string& content,
                         std::optional<std::uint64_t> total = {}) {
        auto path = begin_download(m_slot, brindo_dir_name, name, total);
        EXPECT_TRUE(path.ok()) << path.error();
        // Chunks of 1 MiB, as a page sends them.
        for (std::size_t at = 0; at < content.size(); at += 1 << 20)
            EXPECT_TRUE(append_chunk(m_slot, encode_base64(content.substr(at, 1 << 20))).ok());
        return path.ok() ? *path : std::string();
    }
    std::string take() {
        auto taken = take_download(m_slot);
        EXPECT_TRUE(taken.ok()) << taken.error();
        return taken.ok() ? taken->path : std::string();
    }
    std::string apps() const { return m_home.file("Applications"); }

    testsupport::TempDir m_tmp;
    testsupport::TempDir m_home;
    EnvGuard m_tmpdir{"TMPDIR", m_tmp.path()};
    EnvGuard m_home_var{"HOME", m_home.path()};
    BrindoSlot m_slot;
};

TEST_F(CatalogueTest, TakingNeedsADownload) {
    auto r = take_download(m_slot);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no download in progress");
}

TEST_F(CatalogueTest, AnIncompleteDownloadIsDeletedAndTheSlotEmptied) {
    struct Case {
        std::string what, content;
        std::optional<std::uint64_t> total;
    };
    const std::vector<Case> cases = {
        {"empty", "", std::nullopt},
        {"short of the announced size", "12345", 10},
        {"longer than announced", "12345", 4},
    };
    for (const auto& c : cases) {
        const std::string path = download("Telvo.AppImage", c.content, c.total);
        auto r = take_download(m_slot);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), "incomplete download") << c.what;
        EXPECT_FALSE(exists(path)) << c.what;
        EXPECT_EQ(take_download(m_slot).error(), "no download in progress") << c.what;
    }
}

TEST_F(CatalogueTest, AnAppImageIsCopiedIntoApplicationsAsAProgram) {
    const std::string content = random_bytes(3 * 1024 * 1024 + 17);
    const std::string download_path = download("Telvo-Hub-1.2.AppImage", content, content.size());
    const std::string path = take();
    EXPECT_EQ(path, download_path);
    EXPECT_EQ(take_download(m_slot).error(), "no download in progress");

    auto r = install_downloaded_package("", path);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string installed = apps() + "/Telvo-Hub-1.2.AppImage";
    EXPECT_EQ(r->exit, 0);
    EXPECT_EQ(r->path, installed);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed)));
    EXPECT_EQ(downloads_test::file_mode(installed), 0755);
    EXPECT_EQ(read_file(installed), content);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(folder_names(apps()), std::vector<std::string>{"Telvo-Hub-1.2.AppImage"});
}

TEST_F(CatalogueTest, AnAppImageReplacesAnInstalledOneAndCreatesMissingFolders) {
    EnvGuard deeper("HOME", m_home.file("a/b"));
    const std::string folder = m_home.file("a/b/Applications");
    fs::create_directories(folder);
    ASSERT_TRUE(testsupport::write_file(folder + "/telvo.appimage", "old version"));
    ASSERT_EQ(chmod((folder + "/telvo.appimage").c_str(), 0444), 0);

    download("telvo.appimage", "new version");
    auto r = install_downloaded_package("", take());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(folder + "/telvo.appimage"), "new version");
    EXPECT_EQ(downloads_test::file_mode(folder + "/telvo.appimage"), 0755);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"telvo.appimage"});
}

TEST_F(CatalogueTest, KindAppImageWinsOverADebName) {
    download("telvo-tool.deb", "appimage bytes");
    auto r = install_downloaded_package("AppImage", take());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->path, apps() + "/telvo-tool.deb");
    EXPECT_EQ(downloads_test::file_mode(apps() + "/telvo-tool.deb"), 0755);
    EXPECT_EQ(read_file(apps() + "/telvo-tool.deb"), "appimage bytes");
}

TEST_F(CatalogueTest, AFailedCopyLeavesNoFileAndKeepsTheDownload) {
    // A folder in the way of the final name.
    download("Telvo.AppImage", "content");
    const std::string path = take();
    fs::create_directories(apps() + "/Telvo.AppImage");
    auto r = install_downloaded_package("", path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Is a directory");
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(folder_names(apps()), std::vector<std::string>{"Telvo.AppImage"});

    // A copy cut short by a file-size limit, in a child so this program keeps its own.
    fs::remove(apps() + "/Telvo.AppImage");
    const std::string report = m_tmp.file("report");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit{3, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto cut = install_downloaded_package("", path);
        setrlimit(RLIMIT_FSIZE, &saved);
        _exit(testsupport::write_file(report, cut.ok() ? "ok" : cut.error()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(report), "File too large");
    EXPECT_TRUE(folder_names(apps()).empty());
    EXPECT_EQ(read_file(path), "content");
}

TEST_F(CatalogueTest, OnlyARegularFileIsCopied) {
    const std::string folder = m_tmp.file("folder.AppImage");
    fs::create_directories(folder);
    auto r = install_downloaded_package("", folder);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Is a directory");
    EXPECT_FALSE(exists(apps() + "/folder.AppImage"));

    auto missing = install_downloaded_package("", m_tmp.file("gone.AppImage"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(CatalogueTest, AnAppImageNeedsAHome) {
    download("Telvo.AppImage", "content");
    const std::string path = take();
    EnvGuard no_home("HOME", std::nullopt);
    auto r = install_downloaded_package("", path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no home");
    EXPECT_TRUE(exists(path));
}

TEST_F(CatalogueTest, ADebGoesThroughThePackageToolWithItsExitCode) {
    struct Case {
        std::string what, tail;
        int exit;
    };
    const std::vector<Case> cases = {
        {"refused", "exit 100", 100},
        {"installed", "exit 0", 0},
        {"killed", "kill -9 $$", -1},
    };
    testsupport::TempDir bin;
    const std::string record = m_tmp.file("pkexec-args");
    EnvGuard path_guard("PATH", bin.path() + ":" + std::getenv("PATH"));
    for (const auto& c : cases) {
        downloads_test::write_script(bin.file("pkexec"),
                                     "printf '%s\\n' \"$@\" > " + record + "\n" + c.tail);
        download("telvo-agent_1.0_amd64.deb", "debian bytes");
        const std::string path = take();
        auto r = install_downloaded_package("", path);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(r->exit, c.exit) << c.what;
        EXPECT_FALSE(r->path) << c.what;
        EXPECT_EQ(read_file(record), "apt-get\ninstall\n-y\n" + path + "\n") << c.what;
        EXPECT_FALSE(exists(path)) << c.what;
    }
}

TEST_F(CatalogueTest, AMissingPackageToolKeepsTheDownload) {
    testsupport::TempDir empty_bin;
    EnvGuard path_guard("PATH", empty_bin.path());
    download("telvo.deb", "debian bytes");
    const std::string path = take();
    auto r = install_downloaded_package("", path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory");
    EXPECT_TRUE(exists(path));
}

TEST_F(CatalogueTest, AnExeIsAnUnknownKindAndTheSlotIsEmptied) {
    download("TelvoSetup.exe", "MZ");
    const std::string path = take();
    auto r = install_downloaded_package("", path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unknown package kind");
    EXPECT_EQ(take_download(m_slot).error(), "no download in progress");
    EXPECT_TRUE(exists(path));
    EXPECT_FALSE(exists(apps()));
}

TEST(AppImageVersion, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Foo-1.2.AppImage", "1.2"},
        {"App-v2.AppImage", "2"},
        {"Foo.AppImage", ""},
        {"foo.appimage", ""},
        {"Telvo-Hub-10.4.1-x86_64.AppImage", "10.4.1"},
        {"x86_64-Telvo-3.1.AppImage", "3.1"},
        {"Telvo-2..5.AppImage", "2..5"},
        {"Telvo..2.AppImage", ""},
        {"Telvo-2", ""},
        {"", ""},
    };
    for (const auto& [name, version] : cases) EXPECT_EQ(appimage_version(name), version) << name;
}

TEST_F(CatalogueTest, TheListShowsAppImagesWithNameAndVersion) {
    fs::create_directories(apps());
    for (std::string name : {"Foo-1.2.AppImage", "App-v2.AppImage", "Foo.AppImage", "foo.appimage",
                             "Twice.AppImage.AppImage", "notes.txt"})
        ASSERT_TRUE(testsupport::write_file(apps() + "/" + name, "x"));

    auto entries = list_installed_appimages();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    struct Expected {
        std::string key, name, version;
    };
    const std::vector<Expected> expected = {
        {"App-v2.AppImage", "App-v2", "2"},   {"Foo-1.2.AppImage", "Foo-1.2", "1.2"},
        {"Foo.AppImage", "Foo", ""},          {"Twice.AppImage.AppImage", "Twice", ""},
        {"foo.appimage", "foo.appimage", ""},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].name, expected[i].name) << expected[i].key;
        EXPECT_EQ(entries[i].version, expected[i].version) << expected[i].key;
        EXPECT_EQ(entries[i].location, apps() + "/" + expected[i].key);
    }
}

// The page reads the members in the order of the text.
TEST(InstalledListJson, MembersComeInKeyNameVersionLocationOrder) {
    const std::vector<InstalledAppEntry> entries = {
        {"Telvo-1.2.AppImage", "Telvo-1.2", "1.2", "/home/u/Applications/Telvo-1.2.AppImage"},
        {R"(Z "q" é.AppImage)", R"(Z "q" é)", "", R"(/h/Z "q" é.AppImage)"},
    };
    EXPECT_EQ(installed_list_json(entries),
              R"([{"key":"Telvo-1.2.AppImage","name":"Telvo-1.2","version":"1.2",)"
              R"("location":"/home/u/Applications/Telvo-1.2.AppImage"},)"
              R"({"key":"Z \"q\" é.AppImage","name":"Z \"q\" é","version":"",)"
              R"("location":"/h/Z \"q\" é.AppImage"}])");
    EXPECT_EQ(installed_list_json({}), "[]");
}

TEST_F(CatalogueTest, TheListIsEmptyWithoutHomeOrFolder) {
    EXPECT_TRUE(list_installed_appimages().empty());
    EnvGuard no_home("HOME", std::nullopt);
    EXPECT_TRUE(list_installed_appimages().empty());
}

class LaunchTest : public ::testing::Test {
  protected:
    // An installed program that records that it ran.
    std::string program(const std::string& relative) {
        const std::string path = m_tmp.file(relative);
        fs::create_directories(fs::path(path).parent_path());
        downloads_test::write_script(path, "echo \"ran $#\" > " + m_record + ".part && mv " +
                                               m_record + ".part " + m_record);
        return path;
    }

    testsupport::TempDir m_tmp;
    std::string m_record = m_tmp.file("ran");
};

TEST_F(LaunchTest, StartsAnInstalledTelvoProgram) {
    const std::vector<std::string> programs = {"Applications/telvo-hub.AppImage",
                                               "Programs/TELVO/Hub.AppImage",
                                               "\xd8\xa8\xd8\xb1\xd9\x86\xd8\xa7\xd9\x85\xd9\x87/"
                                               "\xd8\xaa\xd9\x84\xd9\x88\xd9\x88.AppImage"};
    for (const auto& relative : programs) {
        fs::remove(m_record);
        const std::string path = program(relative);
        auto r = launch_program("\"\"" + path + "\"");
        ASSERT_TRUE(r.ok()) << relative << ": " << r.error();
        ASSERT_TRUE(downloads_test::wait_for_file(m_record)) << relative;
        EXPECT_EQ(read_file(m_record), "ran 0\n") << relative;
    }
}

TEST_F(LaunchTest, RefusesOtherProgramsAndMissingFiles) {
    struct Case {
        std::string path, error;
    };
    const std::vector<Case> cases = {
        {"/bin/true", "not a Telvo program"},
        {"\"\"", "not a Telvo program"},
        {"", "not a Telvo program"},
        {m_tmp.file("telvo-missing.AppImage"), "not installed"},
        {"\"" + m_tmp.file("TELVO/missing") + "\"", "not installed"},
        {std::string("/bin/true\0telvo", 15), "not installed"},
    };
    for (const auto& c : cases) {
        auto r = launch_program(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.error) << c.path;
    }
}

TEST_F(LaunchTest, AStartFailureGivesTheSystemText) {
    const std::string path = m_tmp.file("telvo-data.AppImage");
    ASSERT_TRUE(testsupport::write_file(path, "not executable"));
    auto r = launch_program(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Permission denied");
}

TEST_F(LaunchTest, ABareNameStartsTheCheckedFileNotANamesakeOnPath) {
    program("here/telvo-app");
    testsupport::TempDir bin;
    const std::string wrong = m_tmp.file("wrong");
    downloads_test::write_script(bin.file("telvo-app"), ": > " + wrong);
    EnvGuard path_guard("PATH", bin.path() + ":" + std::getenv("PATH"));
    const fs::path cwd = fs::current_path();
    fs::current_path(m_tmp.file("here"));
    auto r = launch_program("telvo-app");
    fs::current_path(cwd);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(downloads_test::wait_for_file(m_record));
    EXPECT_FALSE(exists(wrong));
}

}  // namespace
