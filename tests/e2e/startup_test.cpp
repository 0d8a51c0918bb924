// Start-up and the main window, end to end.

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/shell_fixture.h"

namespace e2e {
namespace {

using Startup = ShellFixture;

// The kernel keeps at most 15 characters of a process name here, so "WebKitWebProcess" (16) reads
// as "WebKitWebProces"; compare with the cut form. A process that has already gone gives an empty
// string, as the file cannot be opened.
std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST_F(Startup, OpensTheDefaultPanelAddressWithItsGlobalsBeforeThePageScripts) {
    // The page's own inline script copies the globals while the document is being parsed. Reading
    // them later from the test would not tell whether they were there in time for the page.
    serve_page(*m_panel, panel_path,
               "<script>window.__early = {url: window.__TV_PANEL_URL, lang: window.__TV_BOOT_LANG,"
               " desktop: window.__TELVO_DESKTOP__, api: typeof window.__SHELL__};</script>");
    start_shell();
    auto req = m_panel->wait_for(panel_path, 30s);
    ASSERT_TRUE(req) << shell_stderr();
    EXPECT_EQ(req->query, panel_query);
    ASSERT_TRUE(wait_page("main"));
    json early = value("main", "window.__early");
    EXPECT_EQ(early["url"], panel_address());
    EXPECT_EQ(early["lang"], "en");
    EXPECT_EQ(early["api"], "object");
    EXPECT_EQ(value("main", "[innerWidth, innerHeight]"), json::array({1280, 800}));
    auto ids = windows_titled("Smart Home");
    ASSERT_EQ(ids.size(), 1u);
    // The icon is read from the X server as a window property, as a window manager would; xprop
    // prints one "Icon (W x H)" heading for each size it holds.
    testsupport::ChildProcess icon({"xprop", "-id", ids[0], "_NET_WM_ICON"},
                                   {{"DISPLAY", m_display->display()}});
    icon.wait_for_exit(10s);
    EXPECT_NE(icon.stdout_text().find("Icon (32 x 32)"), std::string::npos) << icon.stdout_text();
}

TEST_F(Startup, PersianLocaleGivesThePersianTitleAndBootLanguage) {
    serve_page(*m_panel, panel_path, "<script>window.__lang = window.__TV_BOOT_LANG;</script>");
    start_shell({}, {{"LANG", "fa_IR.UTF-8"}});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(value("main", "window.__lang"), "fa");
    EXPECT_EQ(windows_titled("خانهٔ هوشمند").size(), 1u);
    EXPECT_TRUE(windows_titled("Smart Home").empty());
}

TEST_F(Startup, StartAddressOnThePanelHostIsKeptAsTypedAndOthersIgnored) {
    serve_page(*m_panel, "/app/other", "<script>window.__url = window.__TV_PANEL_URL;</script>");
    std::string typed = "HTTPS://127.0.0.1:" + std::to_string(m_panel->port()) + "/app/other?x=1";
    start_shell({typed});
    ASSERT_TRUE(m_panel->wait_for("/app/other", 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("main"));
    // The engine writes the scheme in lower case in its own address, so equality with `typed`
    // shows that the global holds the start argument and not the engine's form of it.
    EXPECT_EQ(value("main", "window.__url"), typed);
    // The host the shell checked is the host the engine loaded.
    EXPECT_EQ(value("main", "location.host"), m_panel->host_port());
}

TEST_F(Startup, StartAddressWithAnUpperCaseHostLoadsThatHost) {
    // A panel host with letters: "localhost" is 127.0.0.1, where the panel server listens.
    const std::string panel_host = "localhost:" + std::to_string(m_panel->port());
    serve_page(*m_panel, "/app/upper", "<script>window.__url = window.__TV_PANEL_URL;</script>");
    const std::string typed = "https://LOCALHOST:" + std::to_string(m_panel->port()) + "/app/upper";
    // The configured host is in lower case and the typed one in upper case, so the start address
    // is kept just when the two are compared without regard to case.
    start_shell({typed}, {{"TELVO_TESTBED_PANEL_HOST", panel_host}});
    ASSERT_TRUE(m_panel->wait_for("/app/upper", 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("main"));
    EXPECT_EQ(value("main", "window.__url"), typed);
    EXPECT_EQ(value("main", "location.host"), panel_host);
}

TEST_F(Startup, StartAddressThatTheEngineReadsOnAnotherHostFallsBackToTheDefault) {
    // The panel host to RFC 3986, the other host to the engine (a backslash ends its host).
    const std::string outside =
        "https://" + m_other->host_port() + "\\@" + m_panel->host_port() + "/app/x";
    serve_page(*m_other, "/@" + m_panel->host_port() + "/app/x");
    start_shell({outside});
    ASSERT_TRUE(m_panel->wait_for(panel_path, 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("main"));
    EXPECT_EQ(value("main", "window.__TV_PANEL_URL"), panel_address());
    EXPECT_EQ(value("main", "location.host"), m_panel->host_port());
    EXPECT_TRUE(m_other->requests().empty());
}

TEST_F(Startup, StartAddressOnAnotherHostFallsBackToTheDefault) {
    serve_page(*m_other, "/app/x");
    start_shell({m_other->origin() + "/app/x"});
    ASSERT_TRUE(m_panel->wait_for(panel_path, 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("main"));
    EXPECT_EQ(value("main", "window.__TV_PANEL_URL"), panel_address());
    // Looks at the path alone, so a request for something else on that server does not fail the
    // test.
    for (const auto& r : m_other->requests()) EXPECT_NE(r.path, "/app/x");
}

TEST_F(Startup, WebEngineDefaultsAreSetOnlyWhenUnset) {
    // One variable is given a value that differs from the default, the other is removed from the
    // environment: "0" has to survive and the missing one has to become "1".
    start_shell({}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"},
                     {"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt}});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    pid_t web = -1;
    // The variables matter to the web process, a child that inherits the shell's environment, so
    // they are checked there and not in the shell.
    for (pid_t child : children_of(m_shell->pid())) {
        if (comm_of(child).find("WebKitWebProces") != std::string::npos) web = child;
    }
    ASSERT_GT(web, 0) << "no web process";
    auto env = environ_of(web);
    auto has = [&](const std::string& v) {
        return std::find(env.begin(), env.end(), v) != env.end();
    };
    EXPECT_TRUE(has("WEBKIT_DISABLE_DMABUF_RENDERER=0"));
    EXPECT_TRUE(has("WEBKIT_DISABLE_COMPOSITING_MODE=1"));
}

TEST_F(Startup, FramesGetNoPageApiAndCannotCall) {
    // A cross-origin frame looks for every way into the shell: the page API, the web process's
    // entry point, a script message channel, and its parent's API.
    m_other->route_text("/frame", R"(<!doctype html><script>
      (async function () {
        var out = {api: typeof window.__SHELL__, globals: typeof window.__TV_PANEL_URL,
                   entry: typeof window.__trellis_ipc,
                   channel: typeof (window.webkit && window.webkit.messageHandlers &&
                                    window.webkit.messageHandlers.trellis)};
        try {
          await parent.__SHELL__.core.invoke('telvo_window_ctl', {op: 'close'});
          out.parent = 'answered';
        } catch (e) { out.parent = e && e.name || String(e); }
        parent.postMessage({frame: out}, '*');
      })();
    </script>)");
    // The frame has no page API to answer the test with. It posts its findings to the parent,
    // which keeps them where value("main", ...) can read them.
    serve_page(*m_panel, panel_path,
               "<script>addEventListener('message', function (e) {"
               " if (e.data && e.data.frame) window.__frame = e.data.frame; });</script>",
               "<iframe src=\"" + m_other->origin() + "/frame\"></iframe>");
    start_shell();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    // Polls up to 100 times with 100 ms between, about 10 s. `|| null` turns a report that has not
    // come yet into JSON null, which keeps the loop going. If none comes, `frame` stays null and
    // the lookups below yield null, so the expectations fail without an exception.
    json frame;
    for (int i = 0; i < 100 && frame.is_null(); ++i) {
        frame = value("main", "window.__frame || null");
        if (frame.is_null()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(frame["api"], "undefined");
    EXPECT_EQ(frame["globals"], "undefined");
    EXPECT_EQ(frame["entry"], "undefined");
    EXPECT_EQ(frame["channel"], "undefined");
    // The same-origin rule stops the frame at reading `parent.__SHELL__`, before any call is made;
    // "answered" would mean that the call went through.
    EXPECT_EQ(frame["parent"], "SecurityError");
    // The top document's entry point is gone as soon as its page API has it.
    EXPECT_EQ(value("main", "typeof window.__trellis_ipc"), "undefined");
    EXPECT_EQ(value("main", "typeof window.__SHELL__.core.invoke"), "function");
}

TEST_F(Startup, CameraAndLocationOnlyOnThePanelHost) {
    // Both outcomes resolve to a string, so a refusal arrives as a value to compare. The tracks
    // are stopped to release the camera again.
    const char* camera =
        "navigator.mediaDevices.getUserMedia({video: true}).then(function (s) {"
        " s.getTracks().forEach(function (t) { t.stop(); }); return 'allowed'; },"
        " function (e) { return e.name; })";
    const char* location =
        "new Promise(function (r) { navigator.geolocation.getCurrentPosition("
        " function () { r('position'); }, function (e) { r(e.code); }); })";
    const char* notification = "Notification.requestPermission()";
    serve_page(*m_other, panel_path);
    start_shell();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(value("main", camera), "allowed");
    // Geolocation error codes: 1 is permission denied, 2 is position unavailable. A 2 thus shows
    // that the permission itself was given.
    EXPECT_EQ(value("main", location), 2);  // allowed; no location service here
    EXPECT_EQ(value("main", notification), "denied");

    forget_page("main");
    // The navigation is put off with setTimeout so that the expression can still answer 1; a page
    // that left at once could not.
    eval("main",
         "setTimeout(function () { location.href = " + json(m_other->origin() + panel_path).dump() +
             "; }, 0), 1",
         5s);
    // Forgotten again, so that wait_page waits for the new document even if the old one was noted
    // after the first time.
    forget_page("main");
    ASSERT_TRUE(wait_page("main"));
    EXPECT_EQ(value("main", "location.host"), m_other->host_port());
    EXPECT_EQ(value("main", camera), "NotAllowedError");
    EXPECT_EQ(value("main", location), 1);
}

}  // namespace
}  // namespace e2e
