// Calls that wait for their blocking jobs, end to end: while every thread of the blocking pool
// waits for an installer that the test holds back, and more jobs queue behind them, the window
// commands still answer; once the installers go on, every waiting call answers as it would have.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/signin_fixture.h"
#include "support/stand_ins.h"

namespace e2e {
namespace {

// An exclusive lock on a file; the stand-in installers wait for it with `flock -s`.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << path;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

// Every call passed to __track is kept in __calls; __settled counts those that answered.
const char* tracker =
    "window.__calls = []; window.__settled = 0;"
    "window.__track = function (p) {"
    " __calls.push(p.then(function (r) { __settled++; return r; })); };"
    "1";

std::string install_from_page(const std::string& filename) {
    return "(async function () {"
           " var begun = await call('telvo_brindo_begin', {filename: " +
           json(filename).dump() +
           ", total: 3});"
           " var written = await call('telvo_brindo_chunk', {data: 'QUJD'});"
           " __track(call('telvo_brindo_install'));"
           " return [begun, written]; })()";
}

using WaitingJobs = SigninFixture;

TEST_F(WaitingJobs, CallsWaitingForTheirJobsLeaveTheOtherCommandsFree) {
    constexpr int installs = 64;  // one for every thread of the blocking pool
    constexpr int signin_pairs = 16;
    testsupport::StandInDir stand_ins;
    const std::string hold = m_home->file("installers.lock");
    stand_ins.add("pkexec", 0, "flock -s " + testsupport::sh_quote(hold) + " true");
    start_signed_in({}, {{"PATH", stand_ins.path_env()}});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    HeldLock installers(hold);
    ASSERT_EQ(value("main", tracker), 1);

    // One download at a time: each install takes the slot's download before the next begins.
    std::vector<std::string> debs;
    for (int i = 0; i < installs; ++i) {
        const std::string name = "telvo-tool-" + std::to_string(i) + "_1.0_amd64.deb";
        debs.push_back(m_home->file("telvo-brindo/" + name));
        ASSERT_EQ(value("main", install_from_page(name)),
                  json::array({json{{"ok", debs.back()}}, json{{"ok", 3}}}));
        ASSERT_TRUE(stand_ins.wait_for_calls("pkexec", i + 1, 20s))
            << "install " << i + 1 << " never reached its installer";
    }
    // Their jobs queue behind the installers.
    ASSERT_EQ(value("main", "for (var i = 0; i < " + std::to_string(signin_pairs) +
                                "; i++) {"
                                " __track(call('telvo_signin_mint', {access: ' '}));"
                                " __track(call('telvo_signin_share', {ticket: '\\t'})); }"
                                "__track(call('telvo_brindo_installed')); 1"),
              1);

    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "framed"}}), json({{"ok", nullptr}}));
    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", panel_address() + "&rpc=w"}, {"label", "telvo-battle-w"}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(value("main", "__settled"), 0) << "a waiting call answered before its job could run";

    installers.release();
    json expected = json::array();
    for (int i = 0; i < installs; ++i) expected.push_back({{"ok", {{"exit", 0}}}});
    for (int i = 0; i < signin_pairs; ++i) {
        expected.push_back({{"err", "bad-token"}});
        expected.push_back({{"err", "bad-ticket"}});
    }
    expected.push_back({{"ok", json::array()}});
    EXPECT_EQ(value("main", "Promise.all(__calls)"), expected);
    EXPECT_EQ(log_count("[telvo-signin] mint: bad-token"), std::size_t{signin_pairs});
    EXPECT_EQ(log_count("[telvo-signin] adopt: bad-ticket"), std::size_t{signin_pairs});

    std::vector<std::vector<std::string>> wanted;
    for (const auto& deb : debs) wanted.push_back({"apt-get", "install", "-y", deb});
    auto ran = stand_ins.calls("pkexec");
    std::sort(wanted.begin(), wanted.end());
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, wanted);
    for (const auto& deb : debs) EXPECT_FALSE(std::filesystem::exists(deb)) << deb;
}

}  // namespace
}  // namespace e2e
