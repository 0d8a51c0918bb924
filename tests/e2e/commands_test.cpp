// The own page commands, end to end: window control, further windows and processes, the
// own-page gate, the dispatcher's answers and the grant check through real pages.

#include "e2e/commands_support.h"

namespace e2e {
namespace {

using Commands = CommandsFixture;

TEST_F(Commands, SizeClampsAndCentersInAFurtherWindow) {
    ASSERT_TRUE(start_with_battle_window());
    struct Case {
        json args;
        int width, height;
    };
    const std::vector<Case> cases = {
        {{{"op", "size"}, {"width", 100}}, 320, 800},
        {{{"op", "size"}, {"width", 10000}, {"height", 5000}}, 7680, 4320},
        {{{"op", "size"}, {"height", 10}}, 1280, 240},
        {{{"op", "size"}, {"width", 700.4}, {"height", 500}}, 700, 500},
        {{{"op", "size"}}, 1280, 800},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("b", "telvo_window_ctl", c.args), ok_null()) << c.args.dump();
        EXPECT_EQ(inner_size("b", c.width, c.height), json::array({c.width, c.height}))
            << c.args.dump();
        // Centered by the new size on the 1920 x 1080 screen.
        EXPECT_EQ(window_origin("Battle 1", (1920 - c.width) / 2, (1080 - c.height) / 2),
                  json::array({(1920 - c.width) / 2, (1080 - c.height) / 2}))
            << c.args.dump();
    }
}

TEST_F(Commands, SizeInTheMainWindowKeepsItsMinimum) {
    ASSERT_TRUE(start_main());
    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "size"}, {"width", 100}}), ok_null());
    EXPECT_EQ(inner_size("main", 480, 800), json::array({480, 800}));
    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "size"}, {"width", 900}, {"height", 1}}),
              ok_null());
    EXPECT_EQ(inner_size("main", 900, 360), json::array({900, 360}));
}

TEST_F(Commands, WindowCtlOperations) {
    ASSERT_TRUE(start_with_battle_window());
    for (const char* op : {"Size", "size ", "", "resize", "FULLSCREEN"}) {
        EXPECT_EQ(call("b", "telvo_window_ctl", {{"op", op}, {"width", 500}}),
                  err_text("telvo_window_ctl: unknown op"))
            << op;
    }
    EXPECT_EQ(inner_size("b", 1280, 800), json::array({1280, 800}));
    EXPECT_EQ(call("b", "telvo_window_ctl", {{"width", 500}}),
              err_text("invalid args `op` for command `telvo_window_ctl`: command "
                       "telvo_window_ctl missing required key op"));
    EXPECT_EQ(call("b", "telvo_window_ctl", {{"op", "size"}, {"width", "wide"}}),
              err_text("invalid args `width` for command `telvo_window_ctl`: invalid type: "
                       "string \"wide\", expected f64"));

    auto ids = windows_titled("Battle 1");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(call("b", "telvo_window_ctl", {{"op", "frameless"}}), ok_null());
    EXPECT_EQ(motif_decorations(ids[0], "0x0"), "0x0");
    EXPECT_EQ(call("b", "telvo_window_ctl", {{"op", "framed"}}), ok_null());
    EXPECT_EQ(motif_decorations(ids[0], "0x1"), "0x1");
    EXPECT_EQ(call("b", "telvo_window_ctl", {{"op", "front"}}), ok_null());
    EXPECT_EQ(value("b", "1 + 1"), 2);
}

TEST_F(Commands, CloseEndsOnlyTheCallingWindow) {
    ASSERT_TRUE(start_with_battle_window());
    // The page is gone before an answer could arrive; the window going is what counts.
    EXPECT_EQ(
        value("b", "window.__then = function () { call('telvo_window_ctl', {op: 'close'}); }, 1"),
        1);
    EXPECT_TRUE(wait_until([&] { return windows_titled("Battle 1").empty(); }, 10s));
    EXPECT_EQ(windows_titled("Smart Home").size(), 1u);
    EXPECT_EQ(value("main", "1 + 1"), 2);
    EXPECT_TRUE(m_shell->running());
}

TEST_F(Commands, FullscreenThenSizeLeavesFullscreen) {
    auto wm = start_window_manager();
    if (!wm) GTEST_SKIP() << "no openbox on PATH (Debian package openbox)";
    ASSERT_TRUE(start_main());
    auto ids = windows_titled("Smart Home");
    ASSERT_EQ(ids.size(), 1u);

    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "fullscreen"}}), ok_null());
    EXPECT_EQ(inner_size("main", 1920, 1080), json::array({1920, 1080}));
    EXPECT_TRUE(
        wait_until([&] { return wm_state(ids[0]).find("FULLSCREEN") != std::string::npos; }, 10s));

    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "size"}, {"width", 800}, {"height", 600}}),
              ok_null());
    EXPECT_EQ(inner_size("main", 800, 600), json::array({800, 600}));
    EXPECT_TRUE(
        wait_until([&] { return wm_state(ids[0]).find("FULLSCREEN") == std::string::npos; }, 10s))
        << wm_state(ids[0]);

    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "maximize"}}), ok_null());
    EXPECT_TRUE(
        wait_until([&] { return wm_state(ids[0]).find("MAXIMIZED") != std::string::npos; }, 10s));
    EXPECT_EQ(call("main", "telvo_window_ctl", {{"op", "size"}, {"width", 640}, {"height", 480}}),
              ok_null());
    EXPECT_EQ(inner_size("main", 640, 480), json::array({640, 480}));
    EXPECT_TRUE(
        wait_until([&] { return wm_state(ids[0]).find("MAXIMIZED") == std::string::npos; }, 10s))
        << wm_state(ids[0]);
}

TEST_F(Commands, OpenWindowLabelRuleAndASecondCallOnlyFocuses) {
    serve_page(*m_panel, "/app/game");
    serve_page(*m_panel, "/app/game-again");
    ASSERT_TRUE(start_main());
    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", m_panel->origin() + "/app/game?rpc=g1"},
                    {"label", "game 1/ä"},
                    {"title", "Game One"}}),
              ok_null());
    ASSERT_TRUE(wait_page("g1"));
    EXPECT_TRUE(receives_events_as("g1", "game1"));

    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", m_panel->origin() + "/app/game-again?rpc=g2"},
                    {"label", "game1"},
                    {"title", "Game Again"},
                    {"width", 500}}),
              ok_null());
    // Past a round trip through the existing window, a new one would have loaded by now.
    EXPECT_TRUE(receives_events_as("g1", "game1"));
    for (const auto& r : m_panel->requests()) EXPECT_NE(r.path, "/app/game-again");
    EXPECT_EQ(windows_titled("Game One").size(), 1u);
    EXPECT_TRUE(windows_titled("Game Again").empty());
    EXPECT_EQ(value("g1", "[innerWidth, innerHeight]"), json::array({1280, 800}));
}

TEST_F(Commands, OpenWindowLongAndEmptyLabels) {
    const std::string long_label = "telvo-battle-" + std::string(47, 'x');  // 60 characters
    const std::string kept = long_label.substr(0, 48);
    ASSERT_TRUE(start_main());

    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", panel_address() + "&rpc=long"},
                    {"label", long_label},
                    {"title", "Long"},
                    {"width", 100},
                    {"height", 100}}),
              ok_null());
    ASSERT_TRUE(wait_page("long"));
    EXPECT_TRUE(receives_events_as("long", kept, long_label));
    // Its label still matches "telvo-battle-*", so it may call.
    EXPECT_TRUE(call("long", "tts_available").contains("ok"));
    // A further window's minimum size clamp.
    EXPECT_EQ(inner_size("long", 480, 360), json::array({480, 360}));

    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", panel_address() + "&rpc=game"}, {"label", "!! / ..."}}),
              ok_null());
    ASSERT_TRUE(wait_page("game"));
    EXPECT_TRUE(receives_events_as("game", "telvo-game"));
    EXPECT_EQ(windows_titled("تلوو").size(), 1u);
    EXPECT_EQ(value("game",
                    "[window.__TV_PANEL_URL, typeof window.__TV_BOOT_LANG,"
                    " window.__TV_SCOPE_GUARD__ === true]"),
              json::array({panel_address(), "undefined", true}));
    for (const char* command : {"tts_available", "telvo_window_ctl", "telvo_open_window",
                                "telvo_gate_show", "feyo_devtools"}) {
        EXPECT_EQ(call("game", command, {{"op", "size"}}),
                  err_text(std::string("Command ") + command + " not allowed by ACL"));
    }
    EXPECT_EQ(value("game", "[innerWidth, innerHeight]"), json::array({1280, 800}));
}

TEST_F(Commands, OpenWindowRefusesAddressesOffThePanelHost) {
    serve_page(*m_other, "/app/elsewhere");
    ASSERT_TRUE(start_main());
    const std::string panel_host_http =
        "http://127.0.0.1:" + std::to_string(m_panel->port()) + "/app/http";
    struct Case {
        json url;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {panel_host_http, "telvo_open_window: foreign host refused"},
        {m_other->origin() + "/app/elsewhere", "telvo_open_window: foreign host refused"},
        {"https://localhost:" + std::to_string(m_panel->port()) + "/app/x",
         "telvo_open_window: foreign host refused"},
        {"https://a b/", "telvo_open_window: bad address"},
        {"not an address", "telvo_open_window: bad address"},
        {"", "telvo_open_window: bad address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("main", "telvo_open_window", {{"url", c.url}, {"label", "telvo-battle-x"}}),
                  err_text(c.answer))
            << c.url;
    }
    EXPECT_EQ(call("main", "telvo_open_window", {{"label", "x"}}),
              err_text("invalid args `url` for command `telvo_open_window`: command "
                       "telvo_open_window missing required key url"));
    EXPECT_EQ(call("main", "telvo_open_window", {{"url", panel_address()}, {"label", 7}}),
              err_text("invalid args `label` for command `telvo_open_window`: invalid type: "
                       "integer `7`, expected a string"));
    EXPECT_EQ(windows_titled("تلوو").size(), 0u);
    for (const auto& r : m_other->requests()) EXPECT_NE(r.path, "/app/elsewhere");
}

TEST_F(Commands, AsyncCallsInFlightTogetherAnswerIndependently) {
    ASSERT_TRUE(start_main());
    json answers = value("main",
                         "Promise.all(["
                         "call('telvo_open_window', {url: " +
                             json(panel_address() + "&rpc=a").dump() +
                             ", label: 'telvo-battle-a', title: 'A'}),"
                             "call('telvo_window_ctl', {op: 'Size'}),"
                             "call('telvo_open_window', {url: " +
                             json(panel_address() + "&rpc=b").dump() +
                             ", label: 'telvo-battle-b', title: 'B'}),"
                             "call('telvo_open_window', {url: 'http://x/'}),"
                             "call('telvo_window_ctl', {op: 'size', width: 700, height: 500})])");
    EXPECT_EQ(answers,
              json::array({ok_null(), err_text("telvo_window_ctl: unknown op"), ok_null(),
                           err_text("telvo_open_window: foreign host refused"), ok_null()}));
    ASSERT_TRUE(wait_page("a"));
    ASSERT_TRUE(wait_page("b"));
    EXPECT_EQ(inner_size("main", 700, 500), json::array({700, 500}));
    EXPECT_EQ(windows_titled("A").size(), 1u);
    EXPECT_EQ(windows_titled("B").size(), 1u);
}

TEST_F(Commands, OpenWindowTwiceAtOnceWithOneLabelOpensOneWindow) {
    ASSERT_TRUE(start_main());
    const std::string open =
        "call('telvo_open_window', {url: " + json(panel_address() + "&rpc=c").dump() +
        ", label: 'telvo-battle-c', title: 'C'})";
    EXPECT_EQ(value("main", "Promise.all([" + open + ", " + open + ", " + open + "])"),
              json::array({ok_null(), ok_null(), ok_null()}));
    ASSERT_TRUE(wait_page("c"));
    EXPECT_EQ(windows_titled("C").size(), 1u);
}

TEST_F(Commands, OpenAppWindowStartsThisProgramOnTheNormalisedAddress) {
    serve_page(*m_panel, "/app/second");
    ASSERT_TRUE(start_main());
    const std::string port = std::to_string(m_panel->port());
    const std::string normalised = "https://127.0.0.1:" + port + "/app/second?rpc=s2";
    EXPECT_EQ(call("main", "telvo_open_app_window",
                   {{"url", "HTTPS://127.0.0.1:" + port + "/app/second?rpc=s2"}}),
              ok_null());
    ASSERT_TRUE(m_panel->wait_for("/app/second", 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("s2"));
    EXPECT_EQ(value("s2", "location.href"), normalised);

    std::vector<std::vector<std::string>> instances;
    for (pid_t child : children_of(m_shell->pid())) {
        auto argv = cmdline_of(child);
        if (!argv.empty() && argv[0] == testbed_path()) instances.push_back(argv);
    }
    EXPECT_EQ(instances, (std::vector<std::vector<std::string>>{{testbed_path(), normalised}}));
    // The first instance is unchanged and still answers.
    EXPECT_EQ(value("main", "location.pathname"), panel_path);
}

TEST_F(Commands, OpenAppWindowRefusesOtherAddresses) {
    ASSERT_TRUE(start_main());
    struct Case {
        std::string url;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"::", "bad address"},
        {"https://a b/", "bad address"},
        {"http://127.0.0.1:" + std::to_string(m_panel->port()) + "/app", "foreign host refused"},
        {m_other->origin() + "/app", "foreign host refused"},
        {"file:///etc/passwd", "foreign host refused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("main", "telvo_open_app_window", {{"url", c.url}}), err_text(c.answer))
            << c.url;
    }
    for (pid_t child : children_of(m_shell->pid())) {
        auto argv = cmdline_of(child);
        EXPECT_TRUE(argv.empty() || argv[0] != testbed_path()) << "a second instance started";
    }
}

TEST_F(Commands, WindowCommandsRefuseAnAddressTheEngineReadsOnAnotherHost) {
    serve_page(*m_other, "/@127.0.0.1:" + std::to_string(m_panel->port()) + "/app/x");
    ASSERT_TRUE(start_main());
    // The panel host to RFC 3986 (user information "127.0.0.2:PORT\\"), but the other host to the
    // engine, for which a backslash ends the host.
    const std::string outside =
        "https://" + m_other->host_port() + "\\@" + m_panel->host_port() + "/app/x";
    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", outside}, {"label", "telvo-battle-out"}, {"title", "Outside"}}),
              err_text("telvo_open_window: foreign host refused"));
    EXPECT_EQ(call("main", "telvo_open_app_window", {{"url", outside}}),
              err_text("foreign host refused"));

    EXPECT_TRUE(windows_titled("Outside").empty());
    for (pid_t child : children_of(m_shell->pid())) {
        auto argv = cmdline_of(child);
        EXPECT_TRUE(argv.empty() || argv[0] != testbed_path()) << "a second instance started";
    }
    // A round trip through the main page, then nothing has asked the other host for a page.
    EXPECT_EQ(value("main", "location.host"), m_panel->host_port());
    for (const auto& r : m_other->requests()) EXPECT_EQ(r.path.find("/app/x"), std::string::npos);
}

TEST_F(Commands, GatePassesOnlyForThePanelPageInMain) {
    serve_page(*m_other, panel_path);
    ASSERT_TRUE(start_with_battle_window());
    for (const char* command : {"telvo_gate_show", "telvo_gate_open", "telvo_app_ready"}) {
        EXPECT_EQ(call("main", command), ok_null()) << command;
    }
    // A further window on the panel host.
    EXPECT_EQ(call("b", "telvo_gate_show"), err_text("gate: not the application's own page"));
    EXPECT_EQ(call("b", "telvo_gate_open"), err_text("gate: not the application's own page"));
    EXPECT_EQ(call("b", "telvo_app_ready"), err_text("ready: not the application's own page"));

    // "main" on the service host: the grant check lets it call, the gate refuses.
    navigate("main", m_other->origin() + panel_path + "?rpc=other", "other");
    EXPECT_EQ(value("other", "location.host"), m_other->host_port());
    EXPECT_TRUE(call("other", "tts_available").contains("ok"));
    EXPECT_EQ(call("other", "telvo_gate_show"), err_text("gate: not the application's own page"));
    EXPECT_EQ(call("other", "telvo_gate_open"), err_text("gate: not the application's own page"));
    EXPECT_EQ(call("other", "telvo_app_ready"), err_text("ready: not the application's own page"));

    // Back on the panel host, another path passes.
    serve_page(*m_panel, "/other/path");
    navigate("other", m_panel->origin() + "/other/path?rpc=back#y", "back");
    EXPECT_EQ(call("back", "telvo_app_ready"), ok_null());
    EXPECT_EQ(call("back", "telvo_gate_show"), ok_null());
}

TEST_F(Commands, PlainHttpPanelPageIsRefusedBeforeTheGate) {
    ASSERT_TRUE(start_main());
    PlainHttpServer http(
        "<!doctype html><script>(async function () {"
        "  var out = {};"
        "  for (var c of ['telvo_gate_show', 'telvo_gate_open', 'telvo_app_ready']) {"
        "    try { out[c] = {ok: await window.__SHELL__.core.invoke(c, {})}; }"
        "    catch (e) { out[c] = {err: e}; }"
        "  }"
        "  fetch(" +
        json(m_panel->origin() + "/rpc/result?who=http").dump() +
        ","
        "        {method: 'POST', mode: 'no-cors', body: JSON.stringify({value: out})});"
        "})();</script>");
    navigate_without_loop("main", http.origin() + "/panel");
    json out = eval("http", "0");
    EXPECT_EQ(out["value"],
              json({{"telvo_gate_show", err_text("Command telvo_gate_show not allowed by ACL")},
                    {"telvo_gate_open", err_text("Command telvo_gate_open not allowed by ACL")},
                    {"telvo_app_ready", err_text("Command telvo_app_ready not allowed by ACL")}}))
        << out.dump();
}

TEST_F(Commands, DispatcherAnswersThroughAPage) {
    testsupport::StandInDir bin;
    bin.add("spd-say");
    ASSERT_TRUE(start_main({{"PATH", bin.path_env()}}));
    struct Case {
        std::string call;  // the script that makes the call
        json answer;
    };
    const std::vector<Case> cases = {
        {"call('tts_speak', {})",
         err_text("invalid args `text` for command `tts_speak`: command tts_speak missing "
                  "required key text")},
        {"call('tts_speak', {text: 5, rate: 'fast'})",
         err_text("invalid args `text` for command `tts_speak`: invalid type: integer `5`, "
                  "expected a string")},
        {"call('tts_speak', {text: 'hi', rate: 'fast'})",
         err_text("invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", "
                  "expected f32")},
        {"call('feyo_devtools', {})", err_text("Command feyo_devtools not found")},
        {"call('feyo_set_options', {})", err_text("Command feyo_set_options not found")},
        {"call('feyo_private_window', {})", err_text("Command feyo_private_window not found")},
        {"call('tts_stop ', {})", err_text("Command tts_stop  not allowed by ACL")},
        {"call('TTS_STOP', {})", err_text("Command TTS_STOP not allowed by ACL")},
        {"call('tts_sto', {})", err_text("Command tts_sto not allowed by ACL")},
        {"call('telvo_signin_forget_her', {})",
         err_text("Command telvo_signin_forget_her not allowed by ACL")},
        {"call('tts_stop', {extra: [1, 2]})", ok_null()},
        {"call('tts_available')", json({{"ok", true}})},
    };
    for (const auto& c : cases) EXPECT_EQ(value("main", c.call), c.answer) << c.call;
    // Only the final tts_stop reached spd-say: the refused speak calls spoke nothing.
    EXPECT_EQ(bin.calls("spd-say"), (std::vector<std::vector<std::string>>{{"-C"}}));
}

TEST_F(Commands, BytesPayloadGetsTheBytesText) {
    ASSERT_TRUE(start_main());
    struct Case {
        std::string call;
        json answer;
    };
    const std::vector<Case> cases = {
        {"call('tts_speak', new Uint8Array([104, 105]))",
         err_text("invalid args `text` for command `tts_speak`: command tts_speak expected a "
                  "value for key text but the IPC call used a bytes payload")},
        {"call('telvo_brindo_chunk', new Uint8Array([1, 2, 3]))",
         err_text("invalid args `data` for command `telvo_brindo_chunk`: command "
                  "telvo_brindo_chunk expected a value for key data but the IPC call used a "
                  "bytes payload")},
        {"call('telvo_brindo_chunk', new Uint8Array([1, 2, 3]).buffer)",
         err_text("invalid args `data` for command `telvo_brindo_chunk`: command "
                  "telvo_brindo_chunk expected a value for key data but the IPC call used a "
                  "bytes payload")},
    };
    for (const auto& c : cases) EXPECT_EQ(value("main", c.call), c.answer) << c.call;
}

// A string from the page arrives whole: a lone surrogate as U+FFFD, a NUL as itself, so a name
// or key with one is another name, never the part before it.
TEST_F(Commands, StringsArriveWholeAsThePageWroteThem) {
    testsupport::StandInDir bin;
    bin.add("spd-say");
    ASSERT_TRUE(start_main({{"PATH", bin.path_env()}}));
    using namespace std::string_literals;
    struct Case {
        std::string call;
        json answer;
    };
    const std::vector<Case> cases = {
        {"call('telvo_brindo_cancel\\u0000junk')",
         err_text("Command telvo_brindo_cancel\0junk not allowed by ACL"s)},
        {"call('telvo_brindo_chunk', {'data\\u0000x': 'QUJD'})",
         err_text("invalid args `data` for command `telvo_brindo_chunk`: command "
                  "telvo_brindo_chunk missing required key data")},
        {"call('telvo_brindo_begin', {filename: 'ok.deb\\ud800.exe'}).then(function (r) {"
         " return r.ok.slice(r.ok.lastIndexOf('/') + 1); })",
         "ok.deb.exe"},  // the installer-name rule drops what is not ASCII
        // What the speech bridge's 400-unit cut does to an emoji at the end.
        {"call('tts_speak', {text: '\\ud83d\\ude00'.repeat(3).slice(0, 5)})", ok_null()},
    };
    for (const auto& c : cases) EXPECT_EQ(value("main", c.call), c.answer) << c.call;
    // The cancel ("-C") is waited for; the speaking child starts detached and records later.
    auto spoken = [&] {
        auto c = bin.calls("spd-say");
        return !c.empty() && !c.back().empty() && c.back().back() != "-C";
    };
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !spoken() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto calls = bin.calls("spd-say");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().back(), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace e2e
