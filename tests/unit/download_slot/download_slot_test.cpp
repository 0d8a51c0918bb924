#include "src/download_slot/download_slot.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "download_test_support.h"
#include "temp_dir.h"

namespace {

using downloads_test::encode_base64;
using testsupport::read_file;
using namespace telvo;

Download snapshot(DownloadSlot& slot) {
    auto d = slot.locked([](Download& d) -> trellis::Result<Download> { return d; });
    return d.ok() ? *d : Download{};
}

// Every test gets its own system temporary directory through TMPDIR.
class DownloadTest : public ::testing::Test {
  protected:
    std::string dir(std::string_view name) const { return m_tmp.file(std::string(name)); }
    std::string begin_ok(DownloadSlot& slot, std::string_view filename,
                         std::optional<std::uint64_t> total = {}) {
        auto path = begin_download(slot, update_dir_name, filename, total);
        EXPECT_TRUE(path.ok()) << path.error();
        return path.ok() ? *path : std::string();
    }

    testsupport::TempDir m_tmp;
    downloads_test::EnvGuard m_tmpdir{"TMPDIR", m_tmp.path()};
    UpdateSlot m_slot;
};

TEST_F(DownloadTest, BeginCreatesAnEmptyFileInAPrivateDirectory) {
    const std::string expected = dir(update_dir_name) + "/Setup1.2.EXE";
    EXPECT_EQ(begin_ok(m_slot, "C:\\Users\\x\\Setup 1.2.EXE", 42), expected);
    EXPECT_EQ(downloads_test::file_mode(dir(update_dir_name)), 0700);
    EXPECT_TRUE(std::filesystem::is_regular_file(expected));
    EXPECT_EQ(std::filesystem::file_size(expected), 0u);

    Download d = snapshot(m_slot);
    EXPECT_EQ(d.path, expected);
    EXPECT_EQ(d.total, 42u);
    EXPECT_EQ(d.written, 0u);
}

TEST_F(DownloadTest, BeginEmptiesAnExistingFileAndTightensOurOwnDirectory) {
    const std::string folder = dir(brindo_dir_name);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_TRUE(testsupport::write_file(folder + "/app.deb", "old content"));

    BrindoSlot slot;
    auto path = begin_download(slot, brindo_dir_name, "app.deb", std::nullopt);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(read_file(*path), "");
    EXPECT_EQ(downloads_test::file_mode(folder), 0700);
    EXPECT_EQ(snapshot(slot).total, 0u);
}

TEST_F(DownloadTest, AFailedBeginLeavesTheSlotUnchanged) {
    const std::string first = begin_ok(m_slot, "first.deb", 3);
    ASSERT_TRUE(append_chunk(m_slot, "QUJD").ok());
    for (std::string bad : {"", "x.tar.gz", "..exe"}) {
        auto r = begin_download(m_slot, update_dir_name, bad, 9);
        EXPECT_FALSE(r.ok()) << bad;
    }
    Download d = snapshot(m_slot);
    EXPECT_EQ(d.path, first);
    EXPECT_EQ(d.written, 3u);
    EXPECT_EQ(d.total, 3u);
}

TEST_F(DownloadTest, ChunksAreDecodedAppendedAndCounted) {
    const std::string path = begin_ok(m_slot, "x.deb", 6);
    auto r = append_chunk(m_slot, "QUJD");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->written, 3u);
    EXPECT_EQ(r->total, 6u);
    r = append_chunk(m_slot, "RE\nVG");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->written, 6u);

    auto empty = append_chunk(m_slot, "");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->written, 6u);

    auto bad = append_chunk(m_slot, "QU*D");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "bad base64");
    EXPECT_EQ(snapshot(m_slot).written, 6u);
    EXPECT_EQ(read_file(path), "ABCDEF");
}

TEST_F(DownloadTest, AChunkNeedsADownloadInProgress) {
    auto r = append_chunk(m_slot, "QUJD");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no download in progress");
    // Bad text is refused before the slot is looked at.
    EXPECT_EQ(append_chunk(m_slot, "*").error(), "bad base64");
}

TEST_F(DownloadTest, AFileDeletedBehindOurBackIsNotRecreated) {
    const std::string path = begin_ok(m_slot, "x.deb");
    ASSERT_EQ(unlink(path.c_str()), 0);
    auto r = append_chunk(m_slot, "QUJD");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory");
    EXPECT_FALSE(downloads_test::exists(path));
    EXPECT_EQ(snapshot(m_slot).written, 0u);
}

TEST_F(DownloadTest, SymbolicLinksInPlaceOfTheFileAreNotFollowed) {
    const std::string victim = m_tmp.file("victim");
    ASSERT_TRUE(testsupport::write_file(victim, "precious"));
    const std::string path = begin_ok(m_slot, "x.deb");

    // Swapped for a link between chunks.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    auto r = append_chunk(m_slot, "QUJD");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Too many levels of symbolic links");

    // Planted before begin.
    auto again = begin_download(m_slot, update_dir_name, "x.deb", std::nullopt);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Too many levels of symbolic links");
    EXPECT_EQ(read_file(victim), "precious");
}

TEST_F(DownloadTest, AFailedWriteLeavesWrittenAndTheFileAsTheyWere) {
    const std::string path = begin_ok(m_slot, "x.deb");
    ASSERT_TRUE(append_chunk(m_slot, "QUJD").ok());
    const std::string report = m_tmp.file("report");

    // The file-size limit is set in a child, so this test program keeps its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit{5, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto r = append_chunk(m_slot, encode_base64("0123456789"));
        std::string line = (r.ok() ? std::string("ok") : r.error()) + "|" +
                           std::to_string(snapshot(m_slot).written) + "|" +
                           std::to_string(std::filesystem::file_size(path));
        setrlimit(RLIMIT_FSIZE, &saved);
        _exit(testsupport::write_file(report, line) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(report), "File too large|3|3");
}

TEST_F(DownloadTest, ASecondBeginReplacesTheFirstAndKeepsItsFile) {
    const std::string first = begin_ok(m_slot, "first.deb", 3);
    ASSERT_TRUE(append_chunk(m_slot, "QUJD").ok());
    const std::string second = begin_ok(m_slot, "second.AppImage");
    Download d = snapshot(m_slot);
    EXPECT_EQ(d.path, second);
    EXPECT_EQ(d.total, 0u);
    EXPECT_EQ(d.written, 0u);
    EXPECT_EQ(read_file(first), "ABC");

    ASSERT_TRUE(append_chunk(m_slot, "REVG").ok());
    EXPECT_EQ(read_file(second), "DEF");
    EXPECT_EQ(read_file(first), "ABC");
}

TEST_F(DownloadTest, CancelDeletesTheFileAndEmptiesTheSlot) {
    BrindoSlot slot;
    auto path = begin_download(slot, brindo_dir_name, "x.deb", 10);
    ASSERT_TRUE(path.ok());
    ASSERT_TRUE(append_chunk(slot, "QUJD").ok());
    ASSERT_TRUE(cancel_download(slot).ok());
    EXPECT_FALSE(downloads_test::exists(*path));
    Download d = snapshot(slot);
    EXPECT_FALSE(d.path);
    EXPECT_EQ(d.total, 0u);
    EXPECT_EQ(d.written, 0u);
    EXPECT_TRUE(cancel_download(slot).ok());  // nothing in progress

    ASSERT_TRUE(begin_download(slot, brindo_dir_name, "x.deb", 10).ok());
    ASSERT_EQ(unlink(path->c_str()), 0);
    EXPECT_TRUE(cancel_download(slot).ok());  // file already gone
}

TEST_F(DownloadTest, MissingParentsOfTheTemporaryDirectoryAreMade) {
    const std::string base = m_tmp.file("not/there/yet");
    downloads_test::EnvGuard tmpdir("TMPDIR", base);
    BrindoSlot slot;
    auto path = begin_download(slot, brindo_dir_name, "x.deb", std::nullopt);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, base + "/telvo-brindo/x.deb");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
    EXPECT_EQ(downloads_test::file_mode(base + "/telvo-brindo"), 0700);
    EXPECT_EQ(snapshot(slot).path, *path);
}

TEST_F(DownloadTest, ATemporaryDirectoryBelowAFileIsRefused) {
    const std::string first = begin_ok(m_slot, "x.deb");
    ASSERT_TRUE(testsupport::write_file(m_tmp.file("plain"), "a file"));
    downloads_test::EnvGuard tmpdir("TMPDIR", m_tmp.file("plain/tmp"));
    auto r = begin_download(m_slot, update_dir_name, "y.deb", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a directory");
    EXPECT_EQ(snapshot(m_slot).path, first);
}

TEST_F(DownloadTest, ALinkedDirectoryIsRefused) {
    const std::string elsewhere = m_tmp.file("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), dir(update_dir_name).c_str()), 0);
    auto r = begin_download(m_slot, update_dir_name, "x.deb", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unsafe download directory " + dir(update_dir_name));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_FALSE(snapshot(m_slot).path);
}

TEST_F(DownloadTest, AFileInPlaceOfTheDirectoryIsRefused) {
    ASSERT_TRUE(testsupport::write_file(dir(brindo_dir_name), "not a folder"));
    BrindoSlot slot;
    auto r = begin_download(slot, brindo_dir_name, "x.deb", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unsafe download directory " + dir(brindo_dir_name));
}

TEST_F(DownloadTest, ADirectoryOfAnotherUserIsRefused) {
    std::string folder;
    std::string_view name;
    std::optional<downloads_test::EnvGuard> root_owned_tmp;
    if (geteuid() == 0) {
        folder = dir(update_dir_name);
        name = update_dir_name;
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    } else {
        // Unprivileged: a folder that root owns stands for the other user's.
        root_owned_tmp.emplace("TMPDIR", "/");
        folder = "/usr";
        name = "usr";
    }
    auto r = begin_download(m_slot, name, "x.deb", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unsafe download directory " + folder);
    EXPECT_FALSE(downloads_test::exists(folder + "/x.deb"));
}

TEST_F(DownloadTest, ASectionLeftByAnExceptionPoisonsOnlyItsSlot) {
    BrindoSlot other;
    ASSERT_TRUE(begin_download(m_slot, update_dir_name, "x.deb", std::nullopt).ok());
    EXPECT_THROW(
        (void)m_slot.locked([](Download&) -> trellis::Status { throw std::runtime_error("boom"); }),
        std::runtime_error);

    EXPECT_EQ(begin_download(m_slot, update_dir_name, "y.deb", std::nullopt).error(),
              "state poisoned");
    EXPECT_EQ(append_chunk(m_slot, "QUJD").error(), "state poisoned");
    EXPECT_EQ(cancel_download(m_slot).error(), "state poisoned");

    ASSERT_TRUE(begin_download(other, brindo_dir_name, "x.deb", std::nullopt).ok());
    EXPECT_TRUE(append_chunk(other, "QUJD").ok());
}

TEST_F(DownloadTest, ConcurrentChunksOfOneSlotAreAppendedWhole) {
    const std::string path = begin_ok(m_slot, "x.deb");
    constexpr std::size_t chunk_size = 96 * 1024;
    constexpr int writers = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            const std::string chunk = encode_base64(std::string(chunk_size, char('a' + t)));
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(append_chunk(m_slot, chunk).ok());
        });
    }
    for (auto& t : threads) t.join();

    const std::string content = read_file(path);
    ASSERT_EQ(content.size(), chunk_size * writers * 4);
    EXPECT_EQ(snapshot(m_slot).written, content.size());
    for (std::size_t at = 0; at < content.size(); at += chunk_size)
        ASSERT_EQ(content.compare(at, chunk_size, std::string(chunk_size, content[at])), 0)
            << "chunks interleaved at " << at;
}

}  // namespace
