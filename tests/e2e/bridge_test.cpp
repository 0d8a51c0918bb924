// The desktop bridge in real windows: the speech protocol against a recording spd-say, the
// launcher guard, and the catalogue's install bridge downloading from a loopback server.

#include <sys/stat.h>

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "e2e/shell_fixture.h"
#include "framework/glib_ptr.h"
#include "support/fatal.h"
#include "support/stand_ins.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using trellis::GObjectPtr;
using Calls = std::vector<std::vector<std::string>>;

// A download server on "localhost" for the catalogue page. An answer may come in two parts: the
// first with the headers, the rest after a delay or never (until the server stops), so that a
// page sees progress and can cancel in the middle. Answers carry the CORS headers that the
// page's credentialed cross-origin fetch needs.
class DownloadServer {
  public:
    // With only `body` given, the whole file goes out at once. `rest_after` matters only when
    // `at_once` is smaller than the body and `hold_rest` is false.
    struct File {
        std::string body;
        std::size_t at_once = std::string::npos;  // bytes sent with the headers
        std::chrono::milliseconds rest_after{0};
        bool hold_rest = false;  // the rest never comes
    };

    // Blocks until the server thread reports: an empty string means it is listening, anything else
    // is the reason it is not. The port is written before that report, so later reads of it need
    // no lock. On failure the thread is joined first, because destroying a joinable std::thread
    // ends the process.
    explicit DownloadServer(std::string page_origin) : m_page_origin(std::move(page_origin)) {
        std::promise<std::string> started;
        auto failure = started.get_future();
        m_thread = std::thread([this, &started] { run(started); });
        if (std::string why = failure.get(); !why.empty()) {
            m_thread.join();
            testsupport::fatal("download server: " + why);
        }
    }
    ~DownloadServer() {
        // A source rather than a direct quit, which could come before the loop runs.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop, nullptr);
        // Attached to the server's own context, the callback runs on the server thread. The
        // context takes its own reference to the source, hence the unref that follows.
        g_source_attach(quit, m_context);
        g_source_unref(quit);
        // The join comes before the unrefs because run() uses the loop and the context up to its
        // last line.
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    DownloadServer(const DownloadServer&) = delete;
    DownloadServer& operator=(const DownloadServer&) = delete;

    // May be called while the server runs: the lock covers the map, and answer() works on a copy.
    // Serving a path again replaces its file for later requests.
    void serve(const std::string& path, File file) {
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(file);
    }
    std::string host_port() const { return "localhost:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return "https://" + host_port() + path; }
    int hits(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        auto it = m_hits.find(path);
        return it == m_hits.end() ? 0 : it->second;
    }

  private:
    // What a delayed answer needs when its timer fires: a reference that keeps the message alive,
    // and the bytes still to send.
    struct Rest {
        GObjectPtr<SoupServerMessage> msg;
        std::string bytes;
    };

    void run(std::promise<std::string>& started) {
        // libsoup attaches its listening sockets to the thread's default context, so this has to
        // come before the server is set up; otherwise m_loop would not see any request.
        g_main_context_push_thread_default(m_context);
        const auto& cert = testsupport::test_cert();
        GError* raw = nullptr;
        auto tls = GObjectPtr<GTlsCertificate>::adopt(
            g_tls_certificate_new_from_files(cert.cert_file.c_str(), cert.key_file.c_str(), &raw));
        trellis::GErrorPtr error(raw);
        std::string failure;
        GObjectPtr<SoupServer> server;
        if (!tls) {
            failure = std::string("cannot load the test certificate: ") + error->message;
        } else {
            server = GObjectPtr<SoupServer>::adopt(
                SOUP_SERVER(soup_server_new("tls-certificate", tls.get(), nullptr)));
            soup_server_add_handler(
                server.get(), nullptr,
                [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                   gpointer self) { static_cast<DownloadServer*>(self)->answer(msg, path); },
                this, nullptr);
            auto v4 =
                GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
            // Port 0 lets the system pick a free one, which is read back from the server's URI
            // below.
            auto sa = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(v4.get(), 0));
            if (!soup_server_listen(server.get(), sa.get(), SOUP_SERVER_LISTEN_HTTPS, &raw)) {
                error.reset(raw);
                failure = std::string("cannot listen: ") + error->message;
            } else {
                GSList* uris = soup_server_get_uris(server.get());
                m_port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
                // "localhost" may be tried on ::1 first.
                auto v6 = GObjectPtr<GInetAddress>::adopt(
                    g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6));
                auto sa6 =
                    GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(v6.get(), m_port));
                // GLib wants the error pointer null on entry. A failure on ::1 is tolerated, since
                // a machine without IPv6 can still use the IPv4 listener; the wrapper below only
                // frees the error.
                raw = nullptr;
                soup_server_listen(server.get(), sa6.get(), SOUP_SERVER_LISTEN_HTTPS, &raw);
                trellis::GErrorPtr ignored(raw);
            }
        }
        // Released only after listening has begun, so the constructor returns with a usable port.
        // A connection made before the loop starts waits in the socket's queue.
        started.set_value(failure);
        if (failure.empty()) g_main_loop_run(m_loop);
        if (server) soup_server_disconnect(server.get());
        // Held messages are dropped here, on the thread that took them and while the context is
        // still its default.
        m_held.clear();
        server.reset();
        g_main_context_pop_thread_default(m_context);
    }

    // Runs on the server thread for each request. The shared maps are touched only inside the
    // short locked block, so a test thread calling serve() is not kept waiting while an answer is
    // built.
    void answer(SoupServerMessage* msg, const char* path) {
        std::optional<File> file;
        {
            std::lock_guard lock(m_mutex);
            ++m_hits[path];
            if (auto it = m_files.find(path); it != m_files.end()) file = it->second;
        }
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        // These headers are set before the 404 branch too. Without them a cross-origin fetch fails
        // as a network error and the page could not report "download 404". A credentialed fetch
        // also needs the exact origin here, as browsers refuse "*" for it.
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", m_page_origin.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Credentials", "true");
        soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Length");
        soup_message_headers_append(headers, "Vary", "Origin");
        if (!file) {
            soup_server_message_set_status(msg, 404, nullptr);
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "not found", 9);
            return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
        // Declares the full length even when only the first part follows, so the page knows the
        // total while the body is still incomplete.
        soup_message_headers_set_content_length(headers, static_cast<goffset>(file->body.size()));
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        // The default npos is cut to the body's size. With 1,000,000 at once and a longer body,
        // the remainder takes one of the two paths below.
        const std::size_t first = std::min(file->at_once, file->body.size());
        soup_message_body_append(body, SOUP_MEMORY_COPY, file->body.data(), first);
        if (first == file->body.size()) return;
        // The message pauses itself when it runs out of body; appending and unpausing resumes it.
        if (file->hold_rest) {
            // The extra reference keeps the unfinished message alive until run() clears the list,
            // so the client sees a stall instead of a closed connection.
            m_held.push_back(GObjectPtr<SoupServerMessage>::ref(msg));
            return;
        }
        auto rest = std::make_unique<Rest>(
            Rest{GObjectPtr<SoupServerMessage>::ref(msg), file->body.substr(first)});
        GSource* timer = g_timeout_source_new(static_cast<guint>(file->rest_after.count()));
        // The source owns the Rest from here on. Its destroy function deletes it both after the
        // callback has run and when the context goes away before the timer fires, so neither path
        // leaks the message.
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                auto* r = static_cast<Rest*>(data);
                SoupServerMessage* m = r->msg.get();
                soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_COPY,
                                         r->bytes.data(), r->bytes.size());
                // Must follow the append: resuming without new body would find nothing to send.
                soup_server_message_unpause(m);
                return G_SOURCE_REMOVE;
            },
            rest.release(),
            [](gpointer data) { std::unique_ptr<Rest> owned(static_cast<Rest*>(data)); });
        g_source_attach(timer, m_context);
        g_source_unref(timer);
    }

    std::string m_page_origin;
    // Declared before the loop because members are initialised in declaration order and the loop
    // is built from the context.
    GMainContext* m_context = g_main_context_new();
    GMainLoop* m_loop = g_main_loop_new(m_context, FALSE);
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, File> m_files;
    std::map<std::string, int> m_hits;
    std::vector<GObjectPtr<SoupServerMessage>> m_held;  // server thread only
    // A rest still waiting for its time dies with its source when the context goes.
};

// A sh program followed by `padding` bytes of every value, which sh never reaches.
std::string sh_program(const std::string& body, std::size_t padding = 0) {
    // The explicit exit stops sh before the padding; otherwise it would try to read the binary
    // bytes as commands.
    std::string text = "#!/bin/sh\n" + body + "\nexit 0\n";
    // 13 is odd, so multiplying by it runs through all 256 byte values; the i / 509 term shifts
    // the pattern as it goes. Index 1 gives 13 and index 20 gives 260, kept as 4. A shifted or
    // missing piece therefore tends to show when the contents are compared.
    for (std::size_t i = 0; i < padding; ++i)
        text.push_back(static_cast<char>((i * 13 + i / 509) & 0xff));
    return text;
}

// Reads at least once, even with a zero timeout, and returns an empty string when nothing came in
// time. A file that cannot be read yet is simply tried again as long as it reads as empty.
std::string wait_for_text(const std::string& path, std::chrono::milliseconds timeout) {
    for (auto end = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
        std::string text = testsupport::read_file(path);
        if (!text.empty() || Clock::now() >= end) return text;
    }
}

// Permission bits including setuid, setgid and sticky. -1 for a file that cannot be examined
// matches no real mode, so a comparison with 0755 fails cleanly.
int mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A directory that does not exist gives an empty list instead of an exception, so a test for "no
// files" also holds when the directory was not made. The order of several names is unspecified.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    return names;
}

// ---- speech ------------------------------------------------------------------------------

const char* speech_head = R"(<script>
window.__pongs = 0;
window.__frames = [];
addEventListener('message', function (e) {
  if (e.data && e.data.type === 'telvo.tts.pong') __pongs++;
  if (e.data && e.data.frame) __frames.push(e.data);
});
window.say = function (m) { postMessage(m, '*'); return 1; };
window.until = function (test) {
  return new Promise(function (resolve) {
    (function poll() { var v = test(); if (v) return resolve(v); setTimeout(poll, 20); })();
  });
};
window.pong = function () {
  var before = __pongs;
  say({type: 'telvo.tts.ping'});
  return until(function () { return __pongs > before; });
};
</script>)";

// Speech protocol messages from frames of another origin, which report what came back.
const char* speech_frame = R"(<!doctype html><script>
var me = new URLSearchParams(location.search).get('who');
addEventListener('message', function (e) {
  if (e.data && e.data.type === 'telvo.tts.pong') parent.postMessage({frame: me, pong: true}, '*');
});
parent.postMessage({type: 'telvo.tts.speak', text: 'from the ' + me + ' frame'}, '*');
parent.postMessage({type: 'telvo.tts.ping'}, '*');
parent.postMessage({frame: me, posted: true}, '*');
</script>)";

// Puts a recording spd-say on the shell's search path and serves a page with the message helpers.
// Each test calls start() itself, so that it can add routes or choose another search path
// beforehand.
class SpeechBridgeE2e : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        m_stand_ins.add("spd-say");
        serve_page(*m_panel, panel_path, speech_head);
    }
    void start() {
        start_shell({}, {{"PATH", m_stand_ins.path_env()}});
        ASSERT_TRUE(wait_page("main")) << shell_stderr();
    }
    // The spd-say calls that speak, in order (the cancelling "-C" calls left out).
    Calls spoken() const {
        Calls out;
        for (auto& c : m_stand_ins.calls("spd-say"))
            if (c != std::vector<std::string>{"-C"}) out.push_back(c);
        return out;
    }
    testsupport::StandInDir m_stand_ins;
};

TEST_F(SpeechBridgeE2e, SpeakStopAndPingReachTheSpeechCommands) {
    start();
    // A stop before the first probe is not passed on; the ping probes and is answered.
    value("main", "say({type: 'telvo.tts.stop'})");
    EXPECT_EQ(value("main", "pong()"), true);
    // The pong shows that the bridge has finished its probe, so an empty record here means that
    // neither the early stop nor the probe ran spd-say.
    EXPECT_TRUE(m_stand_ins.calls("spd-say").empty());

    struct Speak {
        json message;
        std::vector<std::string> argv;
    };
    // The first message has no language and no rate, so it shows the bridge's trimming and its
    // defaults: "fa", and a factor of 1.0 sent as 0. The second shows "en-US" cut to "en", 1.5
    // turned into 50, and a text that looks like an option kept behind "--".
    const std::vector<Speak> speaks = {
        {{{"type", "telvo.tts.speak"}, {"text", "  سلام دنیا  "}},
         {"-r", "0", "-l", "fa", "--", "سلام دنیا"}},
        {{{"type", "telvo.tts.speak"}, {"text", "-v hello"}, {"lang", "en-US"}, {"rate", 1.5}},
         {"-r", "50", "-l", "en", "--", "-v hello"}},
    };
    std::size_t calls = 0;
    for (const auto& s : speaks) {
        SCOPED_TRACE(s.message.dump());
        value("main", "say(" + s.message.dump() + ")");
        calls += 2;  // the cancel, then the speech
        // Has to be an ASSERT: the indexes below need that many records. They are 0 and 1 in the
        // first round, 2 and 3 in the second.
        ASSERT_TRUE(m_stand_ins.wait_for_calls("spd-say", calls, 10s));
        Calls all = m_stand_ins.calls("spd-say");
        EXPECT_EQ(all[calls - 2], std::vector<std::string>{"-C"});
        EXPECT_EQ(all[calls - 1], s.argv);
    }

    value("main", "say({type: 'telvo.tts.stop'})");
    // The fifth call overall: two rounds of cancel and speech, then this stop, which is now passed
    // on because the backend is known.
    ASSERT_TRUE(m_stand_ins.wait_for_calls("spd-say", calls + 1, 10s));
    EXPECT_EQ(m_stand_ins.calls("spd-say").back(), std::vector<std::string>{"-C"});
}

TEST_F(SpeechBridgeE2e, NoPongWithoutASpeechBackend) {
    // A search path with `which` only: the shell finds no spd-say.
    testsupport::TempDir bin;
    ASSERT_EQ(::symlink("/usr/bin/which", bin.file("which").c_str()), 0);
    start_shell({}, {{"PATH", bin.path()}});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    // The count is read half a second after tts_available has answered, so a pong that came late
    // would still be seen.
    json out = value("main",
                     "say({type: 'telvo.tts.ping'}); call('tts_available', {}).then(function (a) {"
                     " return new Promise(function (r) { setTimeout(function () {"
                     " r({available: a, pongs: __pongs}); }, 500); }); })");
    EXPECT_EQ(out, json({{"available", {{"ok", false}}}, {"pongs", 0}}));
}

TEST_F(SpeechBridgeE2e, MessagesFromAnUntrustedFrameAreIgnored) {
    // Both servers give out the same frame page, so the origin is the only thing that tells the
    // two frames apart.
    m_other->route_text("/tts-frame", speech_frame);
    m_panel->route_text("/tts-frame", speech_frame);
    start();
    EXPECT_EQ(value("main", "pong()"), true);  // probed: a trusted speak is passed on at once

    const std::string untrusted = m_other->origin() + "/tts-frame?who=untrusted";
    // "localhost" is trusted whatever the port.
    const std::string trusted =
        "https://localhost:" + std::to_string(m_panel->port()) + "/tts-frame?who=trusted";
    // Builds a script that adds the frame and resolves once the frame reports `posted`. The frame
    // sends that after its speak and its ping, so both requests are already on their way when the
    // next step runs. The JSON dumps serve as quoted script strings.
    auto add_frame = [](const std::string& src, const std::string& who) {
        return "var f = document.createElement('iframe'); f.src = " + json(src).dump() +
               "; document.body.append(f); until(function () { return __frames.some("
               "function (m) { return m.frame === " +
               json(who).dump() + " && m.posted; }); })";
    };
    // The untrusted frame goes first, so its messages have had at least as long to take effect as
    // those of the trusted frame.
    EXPECT_EQ(value("main", add_frame(untrusted, "untrusted")), true);
    EXPECT_EQ(value("main", add_frame(trusted, "trusted")), true);
    EXPECT_EQ(value("main",
                    "until(function () { return __frames.some(function (m) {"
                    " return m.frame === 'trusted' && m.pong; }); })"),
              true);
    // One cancel and one speech, both from the trusted frame; the pause after it lets further
    // calls show up in the record.
    ASSERT_TRUE(m_stand_ins.wait_for_calls("spd-say", 2, 10s));
    std::this_thread::sleep_for(300ms);  // room for anything the untrusted frame set going

    EXPECT_EQ(spoken(), (Calls{{"-r", "0", "-l", "fa", "--", "from the trusted frame"}}));
    // Exactly one pong in all frames' reports: the ping from the other origin was left unanswered
    // as well, not only its speech.
    EXPECT_EQ(value("main", "__frames.filter(function (m) { return m.pong; })"),
              json::array({{{"frame", "trusted"}, {"pong", true}}}));
}

// ---- launcher guard ----------------------------------------------------------------------

using LauncherGuardE2e = ShellFixture;

// The first load comes from the command line and each of the three returns adds one, so four loads
// are expected. After the third return the window is left on the host root.
TEST_F(LauncherGuardE2e, SendsTheWindowBackAtMostThreeTimes) {
    // The package page hands the window to the host root each time it loads.
    m_panel->route("/app/chat", [](const testsupport::HttpRequest&) {
        testsupport::HttpResponse res;
        res.body =
            "<!doctype html><title>chat</title>"
            "<script>setTimeout(function () { location.href = '/'; }, 50);</script>";
        // Keeps the page out of the cache, so that each load reaches the server and is counted.
        res.headers.emplace_back("Cache-Control", "no-store");
        return res;
    });
    serve_page(*m_panel, "/");
    const std::string start = m_panel->origin() + "/app/chat?standalone=1";
    start_shell({start});

    auto chat_loads = [&] {
        std::vector<std::string> queries;
        for (const auto& r : m_panel->requests())
            if (r.path == "/app/chat") queries.push_back(r.query);
        return queries;
    };
    // Leaves the loop at the fourth load, or after a minute if the window is not sent back that
    // often; the comparison below then reports the shortfall.
    for (auto end = Clock::now() + 60s; chat_loads().size() < 4 && Clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    // Each round takes well under a second; a fifth load would come within this wait.
    std::this_thread::sleep_for(2s);
    // Each entry must carry the same query, so a return that lost "standalone=1" fails here as
    // well as a wrong count.
    EXPECT_EQ(chat_loads(), std::vector<std::string>(4, "standalone=1")) << shell_stderr();

    ASSERT_TRUE(wait_page("main"));
    EXPECT_EQ(value("main", "location.pathname"), "/");
    // The guard's own counter, kept in session storage and so still there after the page changes
    // in the same window.
    EXPECT_EQ(value("main", "JSON.parse(sessionStorage.getItem('telvo.scope.bounce')).n"), 3);
}

// ---- install bridge ----------------------------------------------------------------------

const char* brindo_path = "/app/brindo-desktop";

const char* brindo_head = R"(<script>
window.__replies = [];
addEventListener('message', function (e) {
  if (e.source === window && e.data && e.data.telvoBrindoReply === 1) __replies.push(e.data);
});
window.brindo = function (m) { postMessage(Object.assign({telvoBrindo: 1}, m), location.origin); return 1; };
window.reply = function (match) {
  return new Promise(function (resolve) {
    (function poll() {
      var found = __replies.filter(match);
      if (found.length) return resolve(found[found.length - 1]);
      setTimeout(poll, 20);
    })();
  });
};
// Every reply for `key`, once its last state has come.
window.settled = function (key) {
  return reply(function (r) {
    return r.key === key && r.op === 'state' && /^(installed|failed|cancelled)$/.test(r.state);
  }).then(function () { return __replies.filter(function (r) { return r.key === key; }); });
};
</script>)";

// Runs the catalogue page against a separate download server, which makes each download
// cross-origin as seen from the page.
class InstallBridgeE2e : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Needs the panel server from the base SetUp for its origin, and has to exist before
        // start(), which hands its port to the shell.
        m_downloads = std::make_unique<DownloadServer>(m_panel->origin());
        serve_page(*m_panel, brindo_path, brindo_head);
    }
    void TearDown() override {
        // The shell goes down first, so the server outlives any download that a failed test left
        // running.
        ShellFixture::TearDown();
        m_downloads.reset();
    }
    // The catalogue page in the main window; the platform's domain names the download server,
    // port included, so that its addresses count as the platform's own.
    void start(testsupport::EnvOverrides env = {}) {
        env.emplace_back("TELVO_TESTBED_DOMAIN", m_downloads->host_port());
        start_shell({m_panel->origin() + brindo_path}, env);
        ASSERT_TRUE(wait_page("main")) << shell_stderr();
    }
    // Posts the request and waits for its final state, then returns all replies for that key in
    // order of arrival. The page keeps earlier replies, so a key may be used only once per page: a
    // second use would settle at once on the old final state.
    json install(const json& request) {
        return value("main",
                     "brindo(" + request.dump() + "), settled(" + request["key"].dump() + ")");
    }
    std::string downloads_dir() const { return m_home->file("telvo-brindo"); }
    std::string apps_dir() const { return m_home->file("Applications"); }

    std::unique_ptr<DownloadServer> m_downloads;
};

// Leaves out the progress reports, whose number depends on timing, so that the sequence of states
// can be compared exactly.
std::vector<std::string> states_of(const json& replies) {
    std::vector<std::string> out;
    for (const auto& r : replies)
        if (r.value("op", "") == "state") out.push_back(r.value("state", ""));
    return out;
}

TEST_F(InstallBridgeE2e, InstallsAnAppImageWithProgressThenListsAndLaunchesIt) {
    // Written by the installed program itself, so its content proves that the program really ran
    // and was not merely reported as launched.
    const std::string marker = m_home->file("launched");
    const std::string program =
        sh_program("printf launched > " + testsupport::sh_quote(marker), 5'000'000);
    // A pause in the middle of the body, so that a progress report falls inside the download.
    m_downloads->serve("/Telvo-Paint-2.3.AppImage", {program, 1'000'000, 1200ms, false});
    start();
    EXPECT_EQ(value("main", "reply(function (r) { return r.op === 'hello'; })"),
              json({{"telvoBrindoReply", 1}, {"op", "hello"}, {"ok", true}}));

    const std::string installed = apps_dir() + "/Telvo-Paint-2.3.AppImage";
    json replies = install({{"op", "install"},
                            {"key", "paint"},
                            {"url", m_downloads->url("/Telvo-Paint-2.3.AppImage")},
                            {"size", program.size()}});
    EXPECT_EQ(states_of(replies),
              (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}))
        << replies.dump();
    EXPECT_EQ(replies.back(), json({{"telvoBrindoReply", 1},
                                    {"op", "state"},
                                    {"key", "paint"},
                                    {"state", "installed"},
                                    {"path", installed}}));
    json progress = json::array();
    // Zero stands for "not found". The ASSERT further down relies on this before reading the reply
    // one place earlier, which would otherwise be out of range.
    std::size_t verifying_at = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (replies[i].value("op", "") == "progress") progress.push_back(replies[i]);
        if (replies[i].value("state", "") == "verifying") verifying_at = i;
    }
    // At least one report from inside the download and the closing one. The total number is left
    // open because it depends on how the chunks arrive.
    ASSERT_GE(progress.size(), 2u) << replies.dump();
    const json& during = progress[0];
    EXPECT_GT(during["received"].get<double>(), 0);
    EXPECT_LE(during["received"].get<std::size_t>(), program.size());
    EXPECT_EQ(during["total"], program.size());
    EXPECT_GT(during["rate"].get<double>(), 0);
    // The closing report has the received count equal to the total and a rate of 0, unlike the one
    // taken during the download.
    EXPECT_EQ(progress.back(), json({{"telvoBrindoReply", 1},
                                     {"op", "progress"},
                                     {"key", "paint"},
                                     {"received", program.size()},
                                     {"total", program.size()},
                                     {"rate", 0}}));
    ASSERT_GT(verifying_at, 0u);
    EXPECT_EQ(replies[verifying_at - 1], progress.back())
        << "the last report comes before verifying";

    // Compared inside EXPECT_TRUE so that a mismatch does not print five million bytes.
    EXPECT_TRUE(testsupport::read_file(installed) == program) << "content differs";
    // The downloaded file has to become executable, or the launch further down could not start it.
    EXPECT_EQ(mode_of(installed), 0755);
    EXPECT_TRUE(files_in(downloads_dir()).empty());

    EXPECT_EQ(value("main",
                    "brindo({op: 'installed', id: 7}), reply(function (r) {"
                    " return r.op === 'installed' && r.id === 7; })"),
              json({{"telvoBrindoReply", 1},
                    {"op", "installed"},
                    {"id", 7},
                    {"apps",
                     {{{"key", "Telvo-Paint-2.3.AppImage"},
                       {"name", "Telvo-Paint-2.3"},
                       {"version", "2.3"},
                       {"location", installed}}}}}));
    // Two launches at once: id 8 is the file just installed, id 9 a program outside the
    // applications directory, which must be refused. Replies are matched by id, and Promise.all
    // keeps the order of the ids whichever answer comes first.
    const std::string launch =
        "brindo({op: 'launch', id: 8, path: " + json(installed).dump() +
        "}), brindo({op: 'launch', id: 9, path: '/bin/true'}), Promise.all([8, 9].map("
        "function (id) { return reply(function (r) {"
        " return r.op === 'launched' && r.id === id; }); }))";
    EXPECT_EQ(value("main", launch),
              json::array({{{"telvoBrindoReply", 1}, {"op", "launched"}, {"id", 8}},
                           {{"telvoBrindoReply", 1},
                            {"op", "launched"},
                            {"id", 9},
                            {"error", "not a Telvo program"}}}));
    // The launched reply does not show that the program has finished writing, so the marker is
    // polled.
    EXPECT_EQ(wait_for_text(marker, 10s), "launched");
}

// One row of the table below: a request and the replies it must lead to.
struct Outcome {
    const char* key;
    std::string url;
    std::optional<long> size_delta;  // the catalogue's size minus the real one
    std::vector<std::string> states;
    json last;            // the fields of the last state reply besides op, key and state
    json kind = nullptr;  // none when null
};

TEST_F(InstallBridgeE2e, EndsEachInstallWithTheRightStateAndLeavesNoDownload) {
    // 22 bytes of script and 20,000 of padding make 20,022. The size deltas in the table are added
    // to this.
    const std::string body = sh_program("true", 20'000);
    for (const char* name : {"/Telvo-Short-1.0.AppImage", "/Telvo-Near-1.0.AppImage",
                             "/telvo-tools_1.0_amd64.deb", "/Telvo-Kind-1.0.AppImage"})
        m_downloads->serve(name, {body});
    testsupport::StandInDir stand_ins;
    // Exits with 100, which the shell must report as "installer exit 100", and keeps the test from
    // installing a package on the machine.
    stand_ins.add("pkexec", 100);
    start({{"PATH", stand_ins.path_env()}});

    const auto& dl = *m_downloads;
    const std::vector<std::string> failed{"failed"};
    // The first two rows bracket the size tolerance: a catalogue size of 24,118 for the 20,022
    // bytes received is accepted, 25,022 is not. The last two are refused for their address before
    // any transfer, so "downloading" is absent. The row with the integer `kind` gets as far as
    // "installing", because the command reads that argument only then.
    const std::vector<Outcome> outcomes = {
        {"short",
         dl.url("/Telvo-Short-1.0.AppImage"),
         5000,
         {"downloading", "verifying", "failed"},
         {{"reason", "size differs from the catalogue"}}},
        {"near",
         dl.url("/Telvo-Near-1.0.AppImage"),
         4096,
         {"downloading", "verifying", "installing", "installed"},
         {{"path", apps_dir() + "/Telvo-Near-1.0.AppImage"}}},
        {"deb",
         dl.url("/telvo-tools_1.0_amd64.deb"),
         std::nullopt,
         {"downloading", "verifying", "installing", "failed"},
         {{"reason", "installer exit 100"}}},
        {"kind of another type",
         dl.url("/Telvo-Kind-1.0.AppImage"),
         std::nullopt,
         {"downloading", "verifying", "installing", "failed"},
         {{"reason",
           "invalid args `kind` for command `telvo_brindo_install`: invalid type: integer `7`, "
           "expected a string"}},
         7},
        {"missing",
         dl.url("/Telvo-Missing-1.0.AppImage"),
         std::nullopt,
         {"downloading", "failed"},
         {{"reason", "download 404"}}},
        {"plain",
         "http://" + dl.host_port() + "/Telvo-Near-1.0.AppImage",
         std::nullopt,
         failed,
         {{"reason", "not a Telvo address"}}},
        {"other host",
         m_other->origin() + "/Telvo-Near-1.0.AppImage",
         std::nullopt,
         failed,
         {{"reason", "not a Telvo address"}}},
    };
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.key);
        json request{{"op", "install"}, {"key", o.key}, {"url", o.url}};
        // Without a delta the size is left out of the request altogether, not sent as null or
        // zero.
        if (o.size_delta) request["size"] = static_cast<long>(body.size()) + *o.size_delta;
        if (!o.kind.is_null()) request["kind"] = o.kind;
        json replies = install(request);
        EXPECT_EQ(states_of(replies), o.states) << replies.dump();
        json expected = o.last;
        // Adds the fields common to all final replies, so that the comparison covers the whole
        // object and an unexpected extra field fails too.
        expected.update(
            {{"telvoBrindoReply", 1}, {"op", "state"}, {"key", o.key}, {"state", o.states.back()}});
        EXPECT_EQ(replies.back(), expected);
        EXPECT_TRUE(files_in(downloads_dir()).empty()) << "the download is deleted";
    }
    // Only the accepted row may leave a program behind; the failed AppImage installs must not.
    EXPECT_EQ(files_in(apps_dir()), std::vector<std::string>{"Telvo-Near-1.0.AppImage"});
    const std::string deb = downloads_dir() + "/telvo-tools_1.0_amd64.deb";
    // Exactly one call, so no AppImage went through the package installer. The path is that of the
    // downloaded file, which is gone by now although the install failed.
    EXPECT_EQ(stand_ins.calls("pkexec"), (Calls{{"apt-get", "install", "-y", deb}}));
}

// The server never sends the remainder, so the download cannot finish by itself and the cancel
// does not race with its end.
TEST_F(InstallBridgeE2e, CancelInTheMiddleEndsCancelledWithNoFileLeft) {
    // More than one chunk's worth arrives, then the body stalls.
    m_downloads->serve("/Telvo-Big-1.0.AppImage",
                       {sh_program("true", 3'000'000), 2'500'000, 0ms, true});
    start();
    const std::string download = downloads_dir() + "/Telvo-Big-1.0.AppImage";
    // Only posts the request: waiting for the final state here would hang, as none comes before
    // the cancel.
    value("main", "brindo(" +
                      json({{"op", "install"},
                            {"key", "big"},
                            {"url", m_downloads->url("/Telvo-Big-1.0.AppImage")}})
                          .dump() +
                      ")");
    std::error_code ec;
    // On an error file_size returns the largest value, which is greater than zero, so `ec` is
    // tested after it. The loop goes on until the file exists and has content.
    for (auto end = Clock::now() + 30s;
         !(std::filesystem::file_size(download, ec) > 0 && !ec) && Clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    ASSERT_GT(std::filesystem::file_size(download, ec), 0u) << "no chunk reached the shell";

    // The cancel names the install by its key, and `settled` then waits for the final state of
    // that same install.
    json replies = value("main", "brindo({op: 'cancel', key: 'big'}), settled('big')");
    // No "verifying" in between: the partial file is discarded without being checked or installed.
    EXPECT_EQ(states_of(replies), (std::vector<std::string>{"downloading", "cancelled"}))
        << replies.dump();
    EXPECT_EQ(replies.back()["reason"], "cancelled");
    EXPECT_FALSE(std::filesystem::exists(download));
    EXPECT_TRUE(files_in(apps_dir()).empty());
}

}  // namespace
}  // namespace e2e
