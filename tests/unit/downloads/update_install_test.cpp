#include "src/downloads/update_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "download_test_support.h"
#include "temp_dir.h"

namespace {

using downloads_test::encode_base64;
using downloads_test::EnvGuard;
using testsupport::read_file;
using namespace telvo;

// A script body that records its arguments and where its output went, atomically.
std::string recorder(const std::string& record) {
    return "printf '%s\\n' \"$*\" \"$(readlink /proc/$$/fd/1)\" \"$(readlink /proc/$$/fd/2)\" > " +
           record + ".part && mv " + record + ".part " + record;
}

class UpdateInstallTest : public ::testing::Test {
  protected:
    // Streams `content` into the update slot as a page would.
    std::string download(std::string_view name, const std::string& content,
                         std::optional<std::uint64_t> total) {
        auto path = begin_download(m_slot, update_dir_name, name, total);
        EXPECT_TRUE(path.ok()) << path.error();
        if (!content.empty()) {
            EXPECT_TRUE(append_chunk(m_slot, encode_base64(content)).ok());
        }
        return path.ok() ? *path : std::string();
    }
    Download snapshot() {
        auto d = m_slot.locked([](Download& d) -> trellis::Result<Download> { return d; });
        return d.ok() ? *d : Download{};
    }
    std::string script(const std::string& record) {
        return "#!/bin/sh\n" + recorder(record) + "\n";
    }

    testsupport::TempDir m_tmp;
    EnvGuard m_tmpdir{"TMPDIR", m_tmp.path()};
    UpdateSlot m_slot;
};

TEST(UpdateInstallerCommand, IsChosenByTheFileNameInAnyCase) {
    struct Case {
        std::string path;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"/t/SETUP.EXE", {"/t/SETUP.EXE", "/S", "/UPDATE", "/R"}},
        {"/t/setup.exe", {"/t/setup.exe", "/S", "/UPDATE", "/R"}},
        {"/t/Setup.Msi", {"/t/Setup.Msi", "/S", "/UPDATE", "/R"}},
        {"/t/Telvo-1.2.AppImage", {"/t/Telvo-1.2.AppImage"}},
        {"/t/telvo.appimage", {"/t/telvo.appimage"}},
        {"/t/telvo.deb", {"xdg-open", "/t/telvo.deb"}},
        {"/t/setup.exe.zip", {"xdg-open", "/t/setup.exe.zip"}},
        {"/t/x.exe/", {"xdg-open", "/t/x.exe/"}},  // no file name
    };
    for (const auto& c : cases) EXPECT_EQ(update_installer_command(c.path), c.argv) << c.path;
}

TEST_F(UpdateInstallTest, NeedsADownloadInProgress) {
    auto r = start_update_installer(m_slot);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no download in progress");
}

TEST_F(UpdateInstallTest, RefusesADownloadThatIsNotWhole) {
    struct Case {
        std::string what;
        std::string content;
        std::optional<std::uint64_t> total;
        std::function<void(const std::string&)> tamper;
        std::string error;
    };
    auto none = [](const std::string&) {};
    const std::vector<Case> cases = {
        {"empty file", "", 0, none, "incomplete download"},
        {"empty file, announced", "", 5, none, "incomplete download"},
        {"size mismatch", "12345", 10, none, "size mismatch"},
        {"grown behind our back", "12345", 5,
         [](const std::string& p) { testsupport::write_file(p, "123456"); }, "incomplete download"},
        {"deleted", "12345", 5, [](const std::string& p) { unlink(p.c_str()); },
         "incomplete download"},
    };
    for (const auto& c : cases) {
        const std::string path = download("telvo.deb", c.content, c.total);
        c.tamper(path);
        Download before = snapshot();
        auto r = start_update_installer(m_slot);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        Download after = snapshot();
        EXPECT_EQ(after.path, before.path) << c.what;
        EXPECT_EQ(after.written, before.written) << c.what;
    }
}

TEST_F(UpdateInstallTest, AnAppImageWithoutAnnouncedSizeIsMadeExecutableAndRunsDetached) {
    const std::string record = m_tmp.file("appimage-ran");
    const std::string path = download("Telvo-2.0.AppImage", script(record), std::nullopt);
    auto r = start_update_installer(m_slot);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, path);
    EXPECT_EQ(downloads_test::file_mode(path), 0755);

    ASSERT_TRUE(downloads_test::wait_for_file(record)) << "installer never ran";
    EXPECT_EQ(read_file(record), "\n/dev/null\n/dev/null\n");
    // The slot keeps the download, so a second call would start it again.
    EXPECT_EQ(snapshot().path, path);
}

TEST_F(UpdateInstallTest, ADebIsHandedToXdgOpen) {
    testsupport::TempDir bin;
    const std::string record = m_tmp.file("xdg-open-args");
    downloads_test::write_script(bin.file("xdg-open"), recorder(record));
    EnvGuard path_guard("PATH", bin.path() + ":" + std::getenv("PATH"));

    const std::string path = download("telvo_2.0_amd64.deb", "debian package", 14);
    auto r = start_update_installer(m_slot);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, path);
    ASSERT_TRUE(downloads_test::wait_for_file(record));
    EXPECT_EQ(read_file(record), path + "\n/dev/null\n/dev/null\n");
}

TEST_F(UpdateInstallTest, AnUpperCaseExeRunsAsASilentUpdate) {
    const std::string record = m_tmp.file("exe-args");
    const std::string path = download("SETUP.EXE", script(record), std::nullopt);
    // An .exe is not made executable: without the bit, starting it fails and the program stays.
    auto refused = start_update_installer(m_slot);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Failed to start installer: Permission denied");

    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    auto r = start_update_installer(m_slot);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(downloads_test::wait_for_file(record));
    EXPECT_EQ(read_file(record), "/S /UPDATE /R\n/dev/null\n/dev/null\n");
}

TEST_F(UpdateInstallTest, AMissingOpenerIsAStartFailure) {
    testsupport::TempDir empty_bin;
    EnvGuard path_guard("PATH", empty_bin.path());
    download("telvo.deb", "x", 1);
    auto r = start_update_installer(m_slot);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to start installer: No such file or directory");
}

TEST_F(UpdateInstallTest, APoisonedSlotIsReported) {
    download("telvo.deb", "x", 1);
    EXPECT_THROW((void)m_slot.locked([](Download&) -> trellis::Status { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(start_update_installer(m_slot).error(), "state poisoned");
}

}  // namespace
