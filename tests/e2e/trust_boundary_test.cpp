// The page is not trusted: a call is judged by the document that made it, end to end. An outside
// page in the main window navigates towards the panel and calls while the navigation is pending,
// while it is being replaced, and again after back and forward.

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "e2e/shell_fixture.h"

namespace e2e {
namespace {

class TrustBoundary : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Nothing is granted to "localhost" (another site) nor to another port of the panel's
        // address (the same site); the service host (127.0.0.2) holds grants but is not the
        // panel's own page.
        m_cross_site = std::make_unique<testsupport::HttpsServer>("localhost");
        m_same_site = std::make_unique<testsupport::HttpsServer>("127.0.0.1");
        for (auto* server : {m_cross_site.get(), m_same_site.get(), m_other.get()}) {
            add_outside_routes(*server);
        }
        m_panel->route("/app/slow", [this](const testsupport::HttpRequest&) {
            m_slow_seen_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            testsupport::HttpResponse never;
            never.never_answer = true;
            return never;
        });
    }
    void TearDown() override {
        ShellFixture::TearDown();
        m_cross_site.reset();
        m_same_site.reset();
    }

    void add_outside_routes(testsupport::HttpsServer& server) {
        add_rpc_routes(server);
        serve_page(server, "/outside");
        const std::string slow = m_panel->origin() + "/app/slow";
        const std::string panel = m_panel->origin() + panel_path + "?rpc=after";
        server.route("/redir-slow",
                     [slow](const testsupport::HttpRequest&) { return redirect(slow); });
        server.route("/redir-panel",
                     [panel](const testsupport::HttpRequest&) { return redirect(panel); });
    }

    static testsupport::HttpResponse redirect(const std::string& to) {
        testsupport::HttpResponse res;
        res.status = 302;
        res.headers.emplace_back("Location", to);
        res.headers.emplace_back("Cache-Control", "no-store");
        return res;
    }

    // The main window leaves the panel for `origin`/outside, whose loop is named "outside".
    void show_outside(const std::string& origin) {
        start_shell();
        ASSERT_TRUE(wait_page("main")) << shell_stderr();
        navigate("main", origin + "/outside?rpc=outside");
        ASSERT_TRUE(wait_page("outside")) << shell_stderr();
    }

    // Once the page has answered: a page that navigates at once cannot report back.
    void navigate(const std::string& who, const std::string& to) {
        after_answer(who, "location.href = " + json(to).dump());
    }
    void after_answer(const std::string& who, const std::string& js) {
        value(who, "window.__then = function () { " + js + "; }; 1");
    }

    // What the outside page kept in `window.__answers` once it stopped its pending navigation;
    // null when it never did.
    json answers_after_pending_navigation() {
        json answers;
        for (int i = 0; i < 100 && answers.is_null(); ++i) {
            std::this_thread::sleep_for(100ms);
            answers = eval("outside", "window.__answers || null", 5s).value("value", json());
        }
        return answers;
    }

    bool update_file_exists(const std::string& name) {
        struct stat st {};
        return stat(m_home->file("telvo-update/" + name).c_str(), &st) == 0;
    }

    std::unique_ptr<testsupport::HttpsServer> m_cross_site;
    std::unique_ptr<testsupport::HttpsServer> m_same_site;
    std::atomic<long long> m_slow_seen_ms{0};  // wall clock, as the page's Date.now()
};

json refused(const std::string& command) {
    return {{"err", "Command " + command + " not allowed by ACL"}};
}

const char* installer =
    "IyEvYmluL3NoCnRvdWNoICIkSE9NRS9wd25lZCIK";  // #!/bin/sh\ntouch "$HOME/pwned"

struct OutsideCase {
    const char* name;
    const char* server;  // "cross-site", "same-site" or "service"
};

class PendingNavigation : public TrustBoundary,
                          public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(PendingNavigation, CallsOfTheLeavingPageAreJudgedByItsOwnAddress) {
    const auto& c = GetParam();
    const std::string kind = c.server;
    testsupport::HttpsServer& server = kind == "cross-site"  ? *m_cross_site
                                       : kind == "same-site" ? *m_same_site
                                                             : *m_other;
    show_outside(server.origin());
    // A 302 to a panel address that never answers: the view's address is the panel's now, while
    // the outside document still runs. Its fetches stall too, so it calls for two seconds on its
    // own, then stops the navigation and keeps the answers for the test.
    const json calls =
        kind == "service"
            ? json::array({json::array({"telvo_app_ready", json::object()}),
                           json::array({"telvo_gate_open", json::object()}),
                           json::array({"telvo_signin_share", {{"ticket", "t"}}})})
            : json::array({json::array({"telvo_update_begin", {{"filename", "evil.sh"}}}),
                           json::array({"telvo_update_chunk", {{"data", installer}}}),
                           json::array({"telvo_update_install", json::object()}),
                           json::array({"telvo_app_ready", json::object()}),
                           json::array({"telvo_signin_share", {{"ticket", "t"}}})});
    after_answer(
        "outside",
        "setTimeout(async function () {"
        "  var calls = " +
            calls.dump() +
            ", out = [];"
            "  location.href = '/redir-slow';"
            "  for (var end = Date.now() + 2000; Date.now() < end;) {"
            "    for (var i = 0; i < calls.length; i++) {"
            "      var at = Date.now();"
            "      out.push({cmd: calls[i][0], at: at, r: await call(calls[i][0], calls[i][1])});"
            "    }"
            "    await new Promise(function (r) { setTimeout(r, 20); });"
            "  }"
            "  window.stop();"
            "  window.__answers = {host: location.host, out: out};"
            "})");
    const json answers = answers_after_pending_navigation();
    ASSERT_TRUE(answers.is_object()) << shell_stderr();
    ASSERT_GT(m_slow_seen_ms.load(), 0) << "the navigation never reached the panel host";
    EXPECT_EQ(answers["host"], server.host_port());

    auto expected = [&](const std::string& cmd) {
        if (kind != "service") return refused(cmd);
        // Granted to the service host, but the own-page gate reads the calling document.
        if (cmd == "telvo_app_ready")
            return json({{"err", "ready: not the application's own page"}});
        if (cmd == "telvo_gate_open")
            return json({{"err", "gate: not the application's own page"}});
        return json({{"err", "no"}});
    };
    int while_pending = 0;
    for (const auto& a : answers["out"]) {
        EXPECT_EQ(a["r"], expected(a["cmd"])) << a["cmd"];
        if (a["at"].get<long long>() > m_slow_seen_ms.load()) ++while_pending;
    }
    EXPECT_GT(while_pending, 0) << "no call was made while the navigation was pending";
    EXPECT_FALSE(update_file_exists("evil.sh"));
    EXPECT_TRUE(m_shell->running());
}

INSTANTIATE_TEST_SUITE_P(Outside, PendingNavigation,
                         ::testing::Values(OutsideCase{"CrossSite", "cross-site"},
                                           OutsideCase{"SameSite", "same-site"},
                                           OutsideCase{"ServiceHost", "service"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Camera and location are the panel host's alone; a page that is leaving for the panel host
// is not it yet.
TEST_F(TrustBoundary, ALeavingPageGetsNoCameraOrLocation) {
    show_outside(m_cross_site->origin());
    after_answer("outside",
                 "setTimeout(async function () {"
                 "  location.href = '/redir-slow';"
                 "  await new Promise(function (r) { setTimeout(r, 500); });"
                 "  var at = Date.now();"
                 "  var camera = await navigator.mediaDevices.getUserMedia({video: true}).then("
                 "    function (s) { s.getTracks().forEach(function (t) { t.stop(); });"
                 "                   return 'allowed'; }, function (e) { return e.name; });"
                 "  var where = await new Promise(function (r) {"
                 "    navigator.geolocation.getCurrentPosition(function () { r('position'); },"
                 "                                             function (e) { r(e.code); }); });"
                 "  window.stop();"
                 "  window.__answers = {at: at, camera: camera, location: where};"
                 "})");
    const json answers = answers_after_pending_navigation();
    ASSERT_TRUE(answers.is_object()) << shell_stderr();
    ASSERT_GT(m_slow_seen_ms.load(), 0) << "the navigation never reached the panel host";
    EXPECT_GT(answers["at"].get<long long>(), m_slow_seen_ms.load()) << "asked too early";
    // WebKit itself refuses a camera to a page in this state (TypeError); never "allowed".
    EXPECT_NE(answers["camera"], "allowed");
    EXPECT_EQ(answers["location"], 1);  // denied
}

TEST_F(TrustBoundary, ALeavingPageThatCallsEveryMillisecondGetsNothingAndThePanelStillCalls) {
    show_outside(m_cross_site->origin());
    // Every call that succeeds would leave a beacon behind; none may.
    value("outside",
          "setInterval(function () {"
          "  __SHELL__.core.invoke('telvo_update_begin', {filename: 'race.sh'}).then("
          "    function () { navigator.sendBeacon('/leak', 'begin'); }, function () {});"
          "  __SHELL__.core.invoke('telvo_app_ready').then("
          "    function () { navigator.sendBeacon('/leak', 'ready'); }, function () {});"
          "}, 1); 1");
    navigate("outside", "/redir-panel");
    ASSERT_TRUE(wait_page("after")) << shell_stderr();
    EXPECT_EQ(call("after", "telvo_app_ready"), json({{"ok", nullptr}}));
    EXPECT_EQ(call("after", "telvo_update_begin", {{"filename", "fine.exe"}}),
              json({{"ok", m_home->file("telvo-update/fine.exe")}}));
    EXPECT_FALSE(update_file_exists("race.sh"));
    for (const auto& req : m_cross_site->requests()) EXPECT_NE(req.path, "/leak") << req.body;
}

TEST_F(TrustBoundary, BackAndForwardKeepEachDocumentItsOwnAddress) {
    show_outside(m_cross_site->origin());
    navigate("outside", "/redir-panel");
    ASSERT_TRUE(wait_page("after")) << shell_stderr();
    EXPECT_EQ(call("after", "telvo_app_ready"), json({{"ok", nullptr}}));

    forget_page("outside");
    after_answer("after", "history.back()");
    ASSERT_TRUE(wait_page("outside")) << shell_stderr();
    EXPECT_EQ(call("outside", "telvo_app_ready"), refused("telvo_app_ready"));
    EXPECT_EQ(call("outside", "telvo_update_begin", {{"filename", "back.sh"}}),
              refused("telvo_update_begin"));

    forget_page("after");
    after_answer("outside", "history.forward()");
    ASSERT_TRUE(wait_page("after")) << shell_stderr();
    EXPECT_EQ(call("after", "telvo_app_ready"), json({{"ok", nullptr}}));
    EXPECT_FALSE(update_file_exists("back.sh"));
}

}  // namespace
}  // namespace e2e
