// The framework's built-in command sets, called from real pages: what they answer, and which
// windows and keys the grant check lets through.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "config/grants.h"
#include "config/permission_table.h"
#include "e2e/shell_fixture.h"

namespace e2e {
namespace {

// Builds the whole answer of a served command, so a comparison with it also fails on an extra
// field. A command with nothing to return is expected as ok(nullptr), that is {"ok": null}, which
// differs from an answer without "ok".
json ok(json v) {
    return json{{"ok", std::move(v)}};
}
json err_text(const std::string& text) {
    return json{{"err", text}};
}
// Repeats the key exactly as the page sent it, including odd case or a trailing space, so tests
// can pass the same string to call() and to this.
json refused(const std::string& key) {
    return err_text("Command " + key + " not allowed by ACL");
}

// Calls `done` at least once, even with a zero timeout, and once more after each 20 ms sleep
// before looking at the clock. The deadline is checked only between calls, so a slow `done` can
// overrun it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Every built-in key the pages are granted, from the real tables.
std::vector<std::string> granted_builtin_keys() {
    auto grants = telvo::resolve_grants(telvo::build_permission_table(),
                                        {"127.0.0.1:1", "127.0.0.2:1", "localhost"});
    std::vector<std::string> keys;
    // Unresolved grants give an empty list. The tests assert the number of keys first, so their
    // loops cannot pass by running zero times.
    if (!grants) return keys;
    for (const auto& [key, list] : grants->allowed) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; keys without "plugin:" are left out.
        if (key.rfind("plugin:", 0) == 0) keys.push_back(key);
    }
    return keys;
}

// A 3 x 2 RGB picture (its rows padded in memory) as PNG, and its pixels as RGBA.
struct TestPicture {
    std::vector<std::uint8_t> png;
    // Four bytes per pixel, row after row without padding: 3 * 2 * 4 = 24 bytes.
    std::vector<std::uint8_t> rgba;
};

// Gives each pixel its own values so that swapped rows, columns or channels show up in a
// comparison. The last pixel, x = 2 and y = 1, is 21, 101, 203, 255.
TestPicture test_picture() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // A row holds 3 * 3 = 9 bytes of pixels and then padding, so row starts must be computed from
    // the stride. Stepping by 9 would write the second row partly into the padding of the first.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    TestPicture out;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            p[0] = static_cast<guchar>(10 * x + 1);
            p[1] = static_cast<guchar>(100 + y);
            p[2] = static_cast<guchar>(200 + x + y);
            // The picture has no alpha channel, so every pixel is expected to come back opaque.
            out.rgba.insert(out.rgba.end(), {p[0], p[1], p[2], 255});
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    // Copied out before g_free, because the save call allocates the buffer and leaves it to the
    // caller. PNG is lossless, so the decoded pixels can later be compared exactly with `rgba`.
    out.png.assign(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// Adds to ShellFixture what these tests share. start_main() must succeed before the page helpers
// are used, since they all talk to running pages, and further windows are opened through the
// "main" page.
class Builtin : public ShellFixture {
  protected:
    // Returns a bool because an ASSERT in a helper would leave only the helper. Callers wrap it in
    // ASSERT_TRUE to stop the test, and the failure carries the shell's stderr.
    bool start_main() {
        start_shell();
        if (!wait_page("main")) {
            ADD_FAILURE() << "the main page did not start\n" << shell_stderr();
            return false;
        }
        return true;
    }

    // A further panel window labelled `label` (default label when empty) whose page is `who`.
    bool open_window(const std::string& label, const std::string& who) {
        // `who` travels in the URL and is the name under which call() and value() later reach the
        // page. It is separate from the window label: open_window("", "g") gives page "g" in
        // window "telvo-game".
        json args = {{"url", panel_address() + "&rpc=" + who}};
        // An empty label is left out instead of being sent as "", so the command falls back to its
        // default.
        if (!label.empty()) args["label"] = label;
        json opened = call("main", "telvo_open_window", args);
        // Both parts are needed: the command's answer alone does not show that the page is ready
        // to be called. When the answer is wrong, the wait for the page is skipped.
        if (opened != ok(nullptr) || !wait_page(who)) {
            ADD_FAILURE() << "no window " << label << ": " << opened.dump() << "\n"
                          << shell_stderr();
            return false;
        }
        return true;
    }

    // Starts collecting the events `name` in page `who` under window.__got[name].
    void collect(const std::string& who, const std::string& name) {
        // Dumping the name as JSON makes it a quoted and escaped script literal. The script ends
        // in a promise, so value() returns only once the listener is registered, and events
        // emitted afterwards are not missed. Call it once per page and name: a second call empties
        // the list but adds another listener, and each event would then be stored twice.
        value(who, "window.__got = window.__got || {}; window.__got[" + json(name).dump() +
                       "] = []; window.__SHELL__.event.listen(" + json(name).dump() +
                       ", function (e) { window.__got[" + json(name).dump() +
                       "].push(e.payload); }).then(function () { return 1; })");
    }

    // Reads the list without clearing it, so it keeps growing through a test and later
    // expectations must include the earlier events.
    json collected(const std::string& who, const std::string& name) {
        return value(who, "window.__got[" + json(name).dump() + "]");
    }

    // The events collected so far once there are `count`, or after 5 s.
    json wait_collected(const std::string& who, const std::string& name, std::size_t count) {
        // The result of the wait is ignored on purpose of the comparison: after a timeout the
        // caller gets the shorter list and its EXPECT prints what did arrive. `count` is the total
        // since collect(), not the number of new events.
        json got;
        wait_until(
            [&] {
                got = collected(who, name);
                return got.size() >= count;
            },
            5s);
        return got;
    }

    // GTK's complaints about misuse, which a page must never cause.
    void expect_no_gtk_complaints() {
        // Takes all the stderr written so far, so it belongs at the end of a test.
        const std::string text = shell_stderr();
        for (const char* word : {"CRITICAL", "Gtk-WARNING **: ", "GLib-GObject-WARNING"}) {
            std::size_t at = 0;
            while ((at = text.find(word, at)) != std::string::npos) {
                // Cuts from the matched word to the end of its line. On a last line without a
                // newline, find gives npos and substr stops at the end of the text.
                std::string line = text.substr(at, text.find('\n', at) - at);
                // Must come before the `continue` below; otherwise a skipped line would be found
                // again forever.
                at += 1;
                // This warning depends on the locales installed on the machine, not on anything a
                // page did.
                if (line.find("Locale not supported") != std::string::npos) continue;
                ADD_FAILURE() << line;
            }
        }
    }

    // Runs an X client against the test's own display and waits up to 10 s for it to exit. Its
    // input has then been sent, but the shell may not have handled it yet, so tests still poll for
    // the resulting events.
    std::string x_tool(std::vector<std::string> argv) {
        testsupport::ChildProcess tool(std::move(argv), {{"DISPLAY", m_display->display()}});
        tool.wait_for_exit(10s);
        return tool.stdout_text();
    }
};

TEST_F(Builtin, MainOnThePanelHostReadsItsWindowAndJoinsPaths) {
    ASSERT_TRUE(start_main());
    EXPECT_EQ(call("main", "plugin:window|title"), ok("Smart Home"));
    EXPECT_EQ(call("main", "plugin:window|inner_size"), ok({{"width", 1280}, {"height", 800}}));
    // Joining gives a/b/../c/./d.txt: "b" is cancelled by "..", the empty part adds nothing and
    // "." disappears, which leaves a/c/d.txt.
    EXPECT_EQ(call("main", "plugin:path|join", {{"paths", {"a", "b/", "../c", "", "./d.txt"}}}),
              ok("a/c/d.txt"));

    EXPECT_EQ(call("main", "plugin:window|scale_factor"), ok(1));
    EXPECT_EQ(call("main", "plugin:window|is_visible"), ok(true));
    EXPECT_EQ(call("main", "plugin:window|is_decorated"), ok(true));
    EXPECT_EQ(call("main", "plugin:window|is_fullscreen"), ok(false));
    EXPECT_EQ(call("main", "plugin:window|get_all_windows"), ok({"main"}));
    EXPECT_EQ(call("main", "plugin:window|activity_name"), ok(nullptr));
    EXPECT_EQ(call("main", "plugin:window|scene_identifier"), ok(nullptr));
    for (const char* state :
         {"is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled"}) {
        EXPECT_EQ(call("main", std::string("plugin:window|") + state), ok(true)) << state;
    }
    for (const char* state : {"is_minimized", "is_maximized", "is_always_on_top"}) {
        EXPECT_EQ(call("main", std::string("plugin:window|") + state), ok(false)) << state;
    }
    // Whether the window has the focus is not certain here, so only the type of the answer is
    // checked.
    EXPECT_TRUE(call("main", "plugin:window|is_focused")["ok"].is_boolean());
    // No window manager here: the window sits where it was put, without a frame.
    EXPECT_EQ(call("main", "plugin:window|inner_position"), ok({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(call("main", "plugin:window|outer_position"), ok({{"x", 0}, {"y", 0}}));
    x_tool({"xdotool", "mousemove", "321", "123"});
    EXPECT_EQ(call("main", "plugin:window|cursor_position"), ok({{"x", 321}, {"y", 123}}));
    // The theme depends on the settings of the machine, so either value passes.
    json theme = call("main", "plugin:window|theme");
    EXPECT_TRUE(theme == ok("light") || theme == ok("dark")) << theme.dump();
    json outer = call("main", "plugin:window|outer_size");
    // The outer size may include a frame, so the inner size is only its lower bound.
    EXPECT_GE(outer["ok"]["width"], 1280) << outer.dump();
    EXPECT_GE(outer["ok"]["height"], 800) << outer.dump();

    // Xvfb's one screen is 1920 x 1080.
    json monitors = call("main", "plugin:window|available_monitors");
    ASSERT_EQ(monitors["ok"].size(), 1u) << monitors.dump();
    // Kept whole, because the primary, current and point lookups below must answer this same
    // object.
    json screen = monitors["ok"][0];
    EXPECT_EQ(screen["size"], json({{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(screen["position"], json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(screen["scaleFactor"], 1);
    EXPECT_EQ(call("main", "plugin:window|primary_monitor"), ok(screen));
    EXPECT_EQ(call("main", "plugin:window|current_monitor"), ok(screen));
    // The far edges are exclusive: 1919, 1079 is the last pixel of the screen, while x = 1920
    // already lies outside and gives null, not an error.
    EXPECT_EQ(call("main", "plugin:window|monitor_from_point", {{"x", 1919}, {"y", 1079}}),
              ok(screen));
    EXPECT_EQ(call("main", "plugin:window|monitor_from_point", {{"x", 1920}, {"y", 5}}),
              ok(nullptr));
    // A numeric string is not converted; the error names the argument, the command and both types.
    EXPECT_EQ(call("main", "plugin:window|monitor_from_point", {{"x", "1"}, {"y", 5}}),
              err_text("invalid args `x` for command `plugin:window|monitor_from_point`: "
                       "invalid type: string \"1\", expected f64"));

    EXPECT_EQ(call("main", "plugin:webview|get_all_webviews"),
              ok({{{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(call("main", "plugin:webview|webview_size"), ok({{"width", 1280}, {"height", 800}}));
    EXPECT_EQ(call("main", "plugin:webview|webview_position"), ok({{"x", 0}, {"y", 0}}));
    // The optional label picks another window than the caller's own. An unknown one is an error,
    // not a null.
    EXPECT_EQ(call("main", "plugin:window|title", {{"label", "nobody"}}),
              err_text("window `nobody` not found"));
}

TEST_F(Builtin, AppAndPathAnswerTheApplicationsFacts) {
    ASSERT_TRUE(start_main());
    EXPECT_EQ(call("main", "plugin:app|name"), ok("Telvo-smart-home-ha"));
    EXPECT_EQ(call("main", "plugin:app|version"), ok("1.2.0"));
    EXPECT_EQ(call("main", "plugin:app|identifier"), ok("io.telvo.desktop.smart-home-ha"));
    EXPECT_EQ(call("main", "plugin:app|trellis_version"), ok("0.1.0"));
    EXPECT_EQ(call("main", "plugin:app|supports_multiple_windows"), ok(true));
    EXPECT_EQ(call("main", "plugin:app|bundle_type"), ok(nullptr));
    EXPECT_EQ(call("main", "plugin:app|register_listener", {{"event", "x"}}), ok(nullptr));

    const std::string home = m_home->path();
    // The base directory may be given by number or by name. The answers lie under the test's own
    // home, so they do not depend on who runs it.
    EXPECT_EQ(call("main", "plugin:path|resolve_directory", {{"directory", 21}}), ok(home));
    EXPECT_EQ(call("main", "plugin:path|resolve_directory",
                   {{"directory", "AppConfig"}, {"path", "settings/a.json"}}),
              ok(home + "/.config/io.telvo.desktop.smart-home-ha/settings/a.json"));
    EXPECT_EQ(call("main", "plugin:path|resolve_directory", {{"directory", 16}}),
              ok(home + "/.cache/io.telvo.desktop.smart-home-ha"));
    EXPECT_EQ(call("main", "plugin:path|resolve_directory", {{"directory", "Temp"}}), ok(home));
    // An unknown number is an error and does not fall back to some default directory.
    EXPECT_EQ(call("main", "plugin:path|resolve_directory", {{"directory", 99}}),
              err_text("invalid args `directory` for command `plugin:path|resolve_directory`: "
                       "unknown base directory 99"));
    // An absolute part discards what came before it: "x" is dropped at "/etc", "../usr" turns that
    // into /usr, and "lib" is appended.
    EXPECT_EQ(call("main", "plugin:path|resolve", {{"paths", {"x", "/etc", "../usr", "lib"}}}),
              ok("/usr/lib"));
    EXPECT_EQ(call("main", "plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}),
              ok("b"));
    EXPECT_EQ(call("main", "plugin:path|extname", {{"path", "/a/b.tar.gz"}}), ok("gz"));
    // The trailing slash is ignored: the path names "b", whose parent is /a.
    EXPECT_EQ(call("main", "plugin:path|dirname", {{"path", "/a/b/"}}), ok("/a"));
    EXPECT_EQ(call("main", "plugin:path|is_absolute", {{"path", "a/b"}}), ok(false));
    // ".." at the root stays at the root, the doubled slash and "." vanish, and "b/.." cancels
    // out.
    EXPECT_EQ(call("main", "plugin:path|normalize", {{"path", "/../a//./b/.."}}), ok("/a"));
    // A single string is not taken as a list of one. In a real list each element is checked too,
    // as the next call shows with the integer 1.
    EXPECT_EQ(call("main", "plugin:path|join", {{"paths", "a"}}),
              err_text("invalid args `paths` for command `plugin:path|join`: "
                       "invalid type: string \"a\", expected a sequence"));
    EXPECT_EQ(call("main", "plugin:path|join", {{"paths", {"a", 1}}}),
              err_text("invalid args `paths` for command `plugin:path|join`: "
                       "invalid type: integer `1`, expected a string"));
    // A missing argument has its own wording, distinct from that for a wrong type.
    EXPECT_EQ(call("main", "plugin:path|dirname"),
              err_text("invalid args `path` for command `plugin:path|dirname`: "
                       "command plugin:path|dirname missing required key path"));
}

TEST_F(Builtin, KeysOutsideTheGrantsAreRefusedAndTheTrayIsNotThere) {
    ASSERT_TRUE(start_main());
    // The keys cover commands that are not granted, and a granted one with changed case or a
    // trailing space, which shows that keys are matched exactly.
    for (const char* key : {"plugin:window|close", "plugin:window|set_title",
                            "plugin:webview|create_webview_window", "plugin:window|Title",
                            "plugin:Window|title", "plugin:window|title ", "plugin:app|app_hide"}) {
        // The title argument would make a set_title that got through visible: the checks after the
        // loop want the window still there under its old title.
        EXPECT_EQ(call("main", key, {{"title", "changed"}}), refused(key)) << key;
    }
    EXPECT_EQ(windows_titled("Smart Home").size(), 1u);
    EXPECT_EQ(call("main", "plugin:window|title"), ok("Smart Home"));
    // "Not found" instead of a refusal means that this key passed the grant check and then met no
    // handler.
    EXPECT_EQ(call("main", "plugin:tray|new"), err_text("Command plugin:tray|new not found"));
}

TEST_F(Builtin, EveryGrantedBuiltinKeyIsServedExceptTheTray) {
    auto keys = granted_builtin_keys();
    // Pins the size of the granted set, so a change to the permission tables that adds or removes
    // a built-in key must update this number here and in the game window test.
    ASSERT_EQ(keys.size(), 92u);
    ASSERT_TRUE(start_main());
    // Each key is called once with no arguments; only the tray's answer "not found".
    json answers = value("main",
                         "(async function (keys) { var out = {};"
                         " for (var k of keys) {"
                         "  if (k === 'plugin:webview|internal_toggle_devtools') continue;"
                         "  out[k] = await call(k, {}); }"
                         " return out; })(" +
                             json(keys).dump() + ")");
    for (const auto& key : keys) {
        // Must skip the same key as the script does, since there is no answer stored for it.
        if (key == "plugin:webview|internal_toggle_devtools") continue;
        const json& got = answers[key];
        json not_found = err_text("Command " + key + " not found");
        if (key.rfind("plugin:tray|", 0) == 0) {
            EXPECT_EQ(got, not_found) << key;
        } else {
            EXPECT_NE(got, not_found) << key;
            // Either outcome counts as served: without arguments, a command that needs some
            // answers with an error about them.
            EXPECT_TRUE(got.contains("ok") || got.contains("err")) << key << " " << got.dump();
        }
    }
    // Still alive and answering.
    EXPECT_EQ(call("main", "plugin:window|title"), ok("Smart Home"));
    expect_no_gtk_complaints();
}

TEST_F(Builtin, AGameWindowIsRefusedEveryBuiltinCommand) {
    auto keys = granted_builtin_keys();
    ASSERT_EQ(keys.size(), 92u);
    ASSERT_TRUE(start_main());
    ASSERT_TRUE(open_window("", "g"));
    EXPECT_EQ(call("main", "plugin:window|get_all_windows"), ok({"main", "telvo-game"}));
    // No key is skipped here, as a refused devtools toggle opens nothing. The tray keys must be
    // refused as well and not reported as "not found", so the grant check has to come before the
    // search for a handler.
    json answers = value("g",
                         "(async function (keys) { var out = {};"
                         " for (var k of keys) out[k] = await call(k, {});"
                         " return out; })(" +
                             json(keys).dump() + ")");
    for (const auto& key : keys) EXPECT_EQ(answers[key], refused(key)) << key;
    // The same page's neighbour in a granted window is served.
    EXPECT_EQ(call("main", "plugin:window|title", {{"label", "telvo-game"}}), ok("تلوو"));
}

TEST_F(Builtin, AListeningPageReceivesWhatAnotherPageEmits) {
    ASSERT_TRUE(start_main());
    ASSERT_TRUE(open_window("telvo-battle-1", "b"));
    // Both pages must be listening before the emit below, which is expected to reach every
    // listener, including the page that sent it.
    collect("b", "score");
    collect("main", "score");
    EXPECT_EQ(call("main", "plugin:event|emit", {{"event", "score"}, {"payload", {{"goals", 3}}}}),
              ok(nullptr));
    EXPECT_EQ(wait_collected("b", "score", 1), json::array({{{"goals", 3}}}));
    EXPECT_EQ(wait_collected("main", "score", 1), json::array({{{"goals", 3}}}));

    // emit_to reaches only its target; the page API's emitTo goes the same way.
    EXPECT_EQ(call("main", "plugin:event|emit_to",
                   {{"target", "main"}, {"event", "score"}, {"payload", "main only"}}),
              ok(nullptr));
    EXPECT_EQ(value("b",
                    "window.__SHELL__.event.emitTo('telvo-battle-1', 'score', 'b only')"
                    ".then(function (v) { return v; })"),
              nullptr);
    // The lists still start with the first event, hence a count of 2. Each must end with its own
    // message and must not hold the one meant for the other window.
    EXPECT_EQ(wait_collected("main", "score", 2), json::array({{{"goals", 3}}, "main only"}));
    EXPECT_EQ(wait_collected("b", "score", 2), json::array({{{"goals", 3}}, "b only"}));
    EXPECT_EQ(call("main", "plugin:event|emit_to", {{"event", "score"}}),
              err_text("invalid args `target` for command `plugin:event|emit_to`: "
                       "command plugin:event|emit_to missing required key target"));
}

TEST_F(Builtin, AMenuBuiltFromThePagePopsUpAndReportsTheChosenItem) {
    ASSERT_TRUE(start_main());
    collect("main", "trellis://menu-event");
    // The options decide the kind of each item, as the checks below show: "checked" makes a Check,
    // "item" a Predefined, "items" a Submenu, and plain text a MenuItem.
    json made = call("main", "plugin:menu|new",
                     {{"kind", "Menu"},
                      {"options",
                       {{"items",
                         {{{"id", "one"}, {"text", "One"}, {"accelerator", "CmdOrCtrl+Shift+O"}},
                          {{"id", "two"}, {"text", "Two"}, {"checked", true}},
                          {{"item", "Separator"}},
                          {{"id", "more"},
                           {"text", "More"},
                           {"items", {{{"text", "Deep"}, {"id", "deep"}}}}}}}}}});
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    const json rid = made["ok"]["rid"];
    json items = call("main", "plugin:menu|items", {{"rid", rid}});
    ASSERT_EQ(items["ok"].size(), 4u) << items.dump();
    EXPECT_EQ(items["ok"][0]["id"], "one");
    EXPECT_EQ(items["ok"][1]["kind"], "Check");
    EXPECT_EQ(items["ok"][2]["kind"], "Predefined");
    EXPECT_EQ(items["ok"][3]["kind"], "Submenu");
    // The lookup goes down into submenus: "deep" sits inside "more". An id that does not exist
    // gives null, not an error.
    json found = call("main", "plugin:menu|get", {{"rid", rid}, {"id", "deep"}});
    EXPECT_EQ(found["ok"]["kind"], "MenuItem") << found.dump();
    EXPECT_EQ(call("main", "plugin:menu|get", {{"rid", rid}, {"id", "none"}}), ok(nullptr));

    const json two = items["ok"][1]["rid"];
    EXPECT_EQ(call("main", "plugin:menu|is_checked", {{"rid", two}}), ok(true));
    EXPECT_EQ(call("main", "plugin:menu|set_text", {{"rid", two}, {"text", "Second"}}),
              ok(nullptr));
    EXPECT_EQ(call("main", "plugin:menu|text", {{"rid", two}}), ok("Second"));
    // Uses the rid of the menu itself, not of the check item, to show that a command unsuited to
    // the resource's kind is refused by name.
    EXPECT_EQ(call("main", "plugin:menu|set_checked", {{"rid", rid}, {"checked", true}}),
              err_text("a Menu has no `set_checked`"));

    json deep = {{"text", "bottom"}};
    // Each round wraps the previous value in another submenu, giving 40 levels around "bottom",
    // more than the 32 allowed. The whole menu is then refused.
    for (int i = 0; i < 40; ++i) deep = {{"text", "level"}, {"items", {deep}}};
    EXPECT_EQ(call("main", "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {deep}}}}}),
              err_text("invalid args `options` for command `plugin:menu|new`: menus nest at most "
                       "32 levels deep"));

    // The answer comes while the menu is still open, without waiting for a choice; otherwise the
    // key presses below could never be sent.
    EXPECT_EQ(call("main", "plugin:menu|popup", {{"rid", rid}}), ok(nullptr));
    EXPECT_EQ(call("main", "plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 40}, {"y", 30}}}}),
              ok(nullptr));
    // The open menu has the keyboard: the first item is chosen, and the window's pages hear it.
    x_tool({"xdotool", "key", "--delay", "50", "Down", "Return"});
    EXPECT_EQ(wait_collected("main", "trellis://menu-event", 1),
              json::array({{{"id", "one"}, {"rid", items["ok"][0]["rid"]}}}));

    // A check item toggled by the user: the page sees the new state, and so does is_checked.
    EXPECT_EQ(call("main", "plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 40}, {"y", 30}}}}),
              ok(nullptr));
    // The first Down selects "One" and the second "Two". That item was created checked, so
    // choosing it turns it off and the event says false.
    x_tool({"xdotool", "key", "--delay", "50", "Down", "Down", "Return"});
    json got = wait_collected("main", "trellis://menu-event", 2);
    // Stops here when the second event is missing, because got[1] is read next.
    ASSERT_EQ(got.size(), 2u) << got.dump();
    EXPECT_EQ(got[1], json({{"id", "two"}, {"rid", two}, {"checked", false}}));
    EXPECT_EQ(call("main", "plugin:menu|is_checked", {{"rid", two}}), ok(false));
    expect_no_gtk_complaints();
}

TEST_F(Builtin, AWindowMenuGoesAboveTheWebViewAndFollowsChanges) {
    ASSERT_TRUE(start_main());
    json made = call("main", "plugin:menu|create_default");
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    const json rid = made["ok"]["rid"];
    // A submenu can be made on its own and then put into another menu by its rid. Prepending
    // places it at position 0, which the remove_at call further down relies on.
    json file = call("main", "plugin:menu|new",
                     {{"kind", "Submenu"},
                      {"options",
                       {{"text", "File"},
                        {"id", "file"},
                        {"items",
                         {{{"id", "save"}, {"text", "Save"}, {"accelerator", "Ctrl+Shift+S"}},
                          {{"id", "mark"},
                           {"text", "Mark"},
                           {"checked", false},
                           {"accelerator", "Ctrl+Shift+M"}}}}}}});
    ASSERT_TRUE(file.contains("ok")) << file.dump();
    EXPECT_EQ(call("main", "plugin:menu|prepend", {{"rid", rid}, {"items", {file["ok"]["rid"]}}}),
              ok(nullptr));
    EXPECT_EQ(call("main", "plugin:menu|set_as_window_menu", {{"rid", rid}}), ok(nullptr));

    json position;
    // The menu bar may be laid out only after the command has answered, so the position is polled
    // until the web view has moved down.
    wait_until(
        [&] {
            position = call("main", "plugin:webview|webview_position");
            return position["ok"]["y"] > 0;
        },
        5s);
    EXPECT_EQ(position["ok"]["x"], 0) << position.dump();
    EXPECT_GT(position["ok"]["y"], 0) << position.dump();
    json size = call("main", "plugin:webview|webview_size");
    // The window keeps its height of 800 and the bar takes its room from the web view: if y were
    // 25, the height would have to be 775.
    EXPECT_EQ(size["ok"]["height"].get<int>() + position["ok"]["y"].get<int>(), 800) << size.dump();

    // The window menu's keys choose its items; a disabled item is not chosen, and old keys
    // no longer choose anything. The events come in the order of the keys.
    json save = call("main", "plugin:menu|get", {{"rid", rid}, {"id", "save"}})["ok"];
    json mark = call("main", "plugin:menu|get", {{"rid", rid}, {"id", "mark"}})["ok"];
    ASSERT_TRUE(save.contains("rid") && mark.contains("rid")) << save << mark;
    const json saved = {{"id", "save"}, {"rid", save["rid"]}};
    // Each choice of "mark" flips its state, so two successive events differ. The lambda below
    // needs this to recognise the newest one.
    const json marked = {{"id", "mark"}, {"rid", mark["rid"]}, {"checked", true}};
    const json unmarked = {{"id", "mark"}, {"rid", mark["rid"]}, {"checked", false}};
    collect("main", "trellis://menu-event");
    // Waits for a particular last event instead of a count. Each key series ends with "mark", and
    // events keep the order of the keys, so once its event is there, a wrongly sent "save" would
    // already be in the list. `last` must differ from the current last event, or the wait ends at
    // once with the old list; that is why marked and unmarked alternate.
    auto events_once_last_is = [&](const json& last) {
        json got;
        wait_until(
            [&] {
                got = collected("main", "trellis://menu-event");
                return !got.empty() && got.back() == last;
            },
            5s);
        return got;
    };
    x_tool({"xdotool", "key", "ctrl+shift+s", "ctrl+shift+m"});
    EXPECT_EQ(events_once_last_is(marked), json::array({saved, marked}));

    EXPECT_EQ(call("main", "plugin:menu|set_enabled", {{"rid", save["rid"]}, {"enabled", false}}),
              ok(nullptr));
    EXPECT_EQ(call("main", "plugin:menu|is_enabled", {{"rid", save["rid"]}}), ok(false));
    // The same keys as before, but "save" is disabled, so the list grows by one event only, and
    // "mark" goes back to false.
    x_tool({"xdotool", "key", "ctrl+shift+s", "ctrl+shift+m"});
    EXPECT_EQ(events_once_last_is(unmarked), json::array({saved, marked, unmarked}));

    // Enabled again so that the silence of Ctrl+Shift+S below can only come from the new
    // accelerator.
    EXPECT_EQ(call("main", "plugin:menu|set_enabled", {{"rid", save["rid"]}, {"enabled", true}}),
              ok(nullptr));
    EXPECT_EQ(call("main", "plugin:menu|set_accelerator",
                   {{"rid", save["rid"]}, {"accelerator", "Ctrl+Hyper+S"}}),
              err_text("invalid args `accelerator` for command `plugin:menu|set_accelerator`: "
                       "invalid accelerator `Ctrl+Hyper+S`"));
    EXPECT_EQ(call("main", "plugin:menu|set_accelerator",
                   {{"rid", save["rid"]}, {"accelerator", "Alt+F2"}}),
              ok(nullptr));
    // Three key presses give two events: the old accelerator does nothing, Alt+F2 chooses "save",
    // and "mark" is switched on again.
    x_tool({"xdotool", "key", "ctrl+shift+s", "alt+F2", "ctrl+shift+m"});
    EXPECT_EQ(events_once_last_is(marked), json::array({saved, marked, unmarked, saved, marked}));
    EXPECT_EQ(call("main", "plugin:menu|is_checked", {{"rid", mark["rid"]}}), ok(true));

    // A menu cannot hold itself, and a refused change leaves the menu as it was.
    EXPECT_EQ(call("main", "plugin:menu|append", {{"rid", file["ok"]["rid"]}, {"items", {rid}}}),
              err_text("a Menu cannot be an item; use a Submenu"));
    EXPECT_EQ(call("main", "plugin:menu|append",
                   {{"rid", file["ok"]["rid"]}, {"items", {file["ok"]["rid"]}}}),
              err_text("a menu cannot contain itself"));
    // The answer describes the removed item. One item from the default menu remains, and a
    // position past the end gives null without an error.
    json removed = call("main", "plugin:menu|remove_at", {{"rid", rid}, {"position", 0}});
    EXPECT_EQ(removed["ok"]["id"], "file") << removed.dump();
    EXPECT_EQ(call("main", "plugin:menu|items", {{"rid", rid}})["ok"].size(), 1u);
    EXPECT_EQ(call("main", "plugin:menu|remove_at", {{"rid", rid}, {"position", 5}}), ok(nullptr));

    // A second window menu replaces the first.
    json other = call("main", "plugin:menu|new",
                      {{"kind", "Menu"}, {"options", {{"items", {{{"text", "Only"}}}}}}});
    EXPECT_EQ(call("main", "plugin:menu|set_as_window_menu", {{"rid", other["ok"]["rid"]}}),
              ok(nullptr));
    // The same y as before shows that the new bar took the place of the old one; two stacked bars
    // would push the web view further down.
    EXPECT_EQ(call("main", "plugin:webview|webview_position"), position);
    EXPECT_EQ(call("main", "plugin:menu|set_as_app_menu", {{"rid", rid}}), ok(nullptr));
    EXPECT_EQ(call("main", "plugin:menu|set_as_windows_menu_for_nsapp", {{"rid", rid}}),
              ok(nullptr));
    expect_no_gtk_complaints();
}

TEST_F(Builtin, ImagesAreResourcesUntilClosed) {
    ASSERT_TRUE(start_main());
    TestPicture picture = test_picture();
    const std::string file = m_home->path() + "/picture.png";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the page asks for it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.png.data()),
               static_cast<std::streamsize>(picture.png.size()));

    // Two pixels of four bytes each, so 2 * 1 * 4 = 8 values. The answer is the rid itself as a
    // number, while plugin:menu|new answers an object holding "rid".
    json made = call("main", "plugin:image|new",
                     {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(made["ok"].is_number_unsigned()) << made.dump();
    EXPECT_EQ(call("main", "plugin:image|size", {{"rid", made["ok"]}}),
              ok({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(call("main", "plugin:image|rgba", {{"rid", made["ok"]}}),
              ok({1, 2, 3, 4, 5, 6, 7, 8}));

    // The byte vector becomes a JSON array of numbers here; the last test sends the same bytes
    // raw.
    json from_bytes = call("main", "plugin:image|from_bytes", {{"bytes", picture.png}});
    ASSERT_TRUE(from_bytes.contains("ok")) << from_bytes.dump();
    EXPECT_EQ(call("main", "plugin:image|rgba", {{"rid", from_bytes["ok"]}}), ok(picture.rgba));
    json from_path = call("main", "plugin:image|from_path", {{"path", file}});
    ASSERT_TRUE(from_path.contains("ok")) << from_path.dump();
    EXPECT_EQ(call("main", "plugin:image|rgba", {{"rid", from_path["ok"]}}), ok(picture.rgba));

    // An icon item keeps its picture after the page closed the image.
    json icon = call("main", "plugin:menu|new",
                     {{"kind", "Icon"}, {"options", {{"text", "Pic"}, {"icon", from_path["ok"]}}}});
    EXPECT_TRUE(icon.contains("ok")) << icon.dump();

    EXPECT_EQ(call("main", "plugin:resources|close", {{"rid", from_path["ok"]}}), ok(nullptr));
    // A closed rid gets the same message from every command, and closing it a second time is an
    // error too.
    const std::string gone = "resource id " + from_path["ok"].dump() + " is invalid";
    EXPECT_EQ(call("main", "plugin:image|size", {{"rid", from_path["ok"]}}), err_text(gone));
    EXPECT_EQ(call("main", "plugin:resources|close", {{"rid", from_path["ok"]}}), err_text(gone));
    EXPECT_EQ(
        call("main", "plugin:menu|set_icon", {{"rid", icon["ok"]["rid"]}, {"icon", made["ok"]}}),
        ok(nullptr));
    // The rid of a live menu item is no image, and it is answered just like a rid that does not
    // exist.
    EXPECT_EQ(call("main", "plugin:image|size", {{"rid", icon["ok"]["rid"]}}),
              err_text("resource id " + icon["ok"]["rid"].dump() + " is invalid"));

    // What cannot be an image is refused, and a pipe does not hold the window.
    const std::string pipe = m_home->path() + "/pipe.png";
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so the command must notice the file type instead of waiting.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(call("main", "plugin:image|from_path", {{"path", pipe}}),
              err_text("cannot read " + pipe + ": not a regular file"));
    EXPECT_EQ(call("main", "plugin:image|from_path", {{"path", m_home->path() + "/none.png"}}),
              err_text("cannot read " + m_home->path() + "/none.png: No such file or directory"));
    json garbage = call("main", "plugin:image|from_bytes", {{"bytes", {1, 2, 3}}});
    // Only the start of the message is compared, since the rest describes the particular decoding
    // failure.
    EXPECT_EQ(garbage["err"].get<std::string>().rfind("cannot decode the image: ", 0), 0u)
        << garbage.dump();
    // Width * height * 4 must match the data: 1 * 1 * 4 = 4, but 3 bytes are given. The next call
    // has the right length, but 256 does not fit a byte.
    EXPECT_EQ(call("main", "plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}),
              err_text("the RGBA data has 3 bytes; a 1x1 image needs 4"));
    EXPECT_EQ(
        call("main", "plugin:image|new", {{"rgba", {1, 256, 3, 4}}, {"width", 1}, {"height", 1}}),
        err_text("invalid args `rgba` for command `plugin:image|new`: "
                 "invalid value: integer `256`, expected u8"));
    EXPECT_EQ(call("main", "plugin:resources|close", {{"rid", -1}}),
              err_text("invalid args `rid` for command `plugin:resources|close`: "
                       "invalid value: integer `-1`, expected u32"));
}

TEST_F(Builtin, DevtoolsOpenAndCloseOnlyInADebugBuild) {
    ASSERT_TRUE(start_main());
    // The inspector opens docked in the window, so the page gets less room.
    auto page_height = [&] { return value("main", "innerHeight").get<int>(); };
    // The command answers null in both kinds of build; only the height of the page tells whether
    // the inspector opened.
    EXPECT_EQ(call("main", "plugin:webview|internal_toggle_devtools"), ok(nullptr));
#ifndef NDEBUG
    EXPECT_TRUE(wait_until([&] { return page_height() < 800; }, 10s));
#else
    // Nothing should happen here, so there is no change to wait for. The pause gives an inspector
    // time to appear before the height is checked.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page_height(), 800);
#endif
    EXPECT_EQ(call("main", "plugin:webview|internal_toggle_devtools"), ok(nullptr));
    // After the second toggle the page must have its full height back. In a release build it never
    // lost it, so the first poll already succeeds.
    EXPECT_TRUE(wait_until([&] { return page_height() == 800; }, 10s));
    EXPECT_EQ(call("main", "plugin:window|title"), ok("Smart Home"));
}

TEST_F(Builtin, AnImageFromRawBytesOfThePage) {
    ASSERT_TRUE(start_main());
    TestPicture picture = test_picture();
    // Passes the typed array itself as the arguments, not an object with a "bytes" field, so this
    // covers the other way in which the command takes its input.
    json raw = value("main", "call('plugin:image|from_bytes', new Uint8Array(" +
                                 json(picture.png).dump() + "))");
    ASSERT_TRUE(raw.contains("ok")) << raw.dump();
    EXPECT_EQ(call("main", "plugin:image|rgba", {{"rid", raw["ok"]}}), ok(picture.rgba));
}

}  // namespace
}  // namespace e2e
