// The sign-in commands and the remote sign-out watcher, end to end: pages in the testbed call
// the commands against a fake of the platform's web service and a real keyring.

#include <functional>
#include <thread>

#include "e2e/signin_fixture.h"

namespace e2e {
namespace {

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using Handler = std::function<HttpResponse(const HttpRequest&)>;

// The status and body are captured by value, so the handler can sit in the static table below and
// give the same reply to each request.
Handler answer(int status, json body) {
    return [status, body](const HttpRequest&) { return json_reply(status, body); };
}

// Only the user and the refresh token vary; passing an empty string for either builds the
// incomplete replies that the failure cases need.
json session_of(const std::string& user, const std::string& refresh) {
    return {{"user", {{"id", user}}}, {"token", "access-2"}, {"refreshToken", refresh}};
}

const json ok_true = {{"ok", true}};
// This is the shape the page's call wrapper gives to a command that rejects with a text.
json err_of(const char* word) {
    return {{"err", word}};
}

// One row is one command call, together with the service's replies, the expected answer, the
// expected log line and the record left behind. An empty Handler tests as false, so the row then
// keeps the default route.
struct HandoverCase {
    const char* name;
    const char* command;
    json args;
    Handler ticket;   // empty: the default answer
    Handler session;  // empty: the default answer
    bool lock_held;
    json expected;
    const char* log;        // the log line after "[telvo-signin] "
    json stored = nullptr;  // the record's user and refresh token afterwards; null: none
};

// Failures first: none of them may leave a record behind.
// clang-format off
const HandoverCase handover_cases[] = {
    {"MintBlankToken", "telvo_signin_mint", {{"access", " \t "}}, {}, {}, false,
     err_of("bad-token"), "mint: bad-token"},
    {"MintTicketRefused", "telvo_signin_mint", {{"access", "a1"}}, answer(401, json::object()), {},
     false, err_of("refused"), "mint: refused"},
    {"MintTicketUnavailable", "telvo_signin_mint", {{"access", "a1"}},
     answer(500, json::object()), {}, false, err_of("unavailable"), "mint: unavailable"},
    {"MintTicketTooShort", "telvo_signin_mint", {{"access", "a1"}},
     answer(200, {{"ticket", "fifteen-bytes-x"}}), {}, false, err_of("bad-reply"),
     "mint: bad-reply"},
    {"MintSessionRefused", "telvo_signin_mint", {{"access", "a1"}}, {},
     answer(403, json::object()), false, err_of("refused"), "mint: refused"},
    {"MintSessionNotARecord", "telvo_signin_mint", {{"access", "a1"}}, {},
     answer(200, session_of("u-web", "")), false, err_of("no-vault"), "mint: no-vault"},
    {"MintBusy", "telvo_signin_mint", {{"access", "a1"}}, {}, {}, true, err_of("busy"),
     "mint: busy"},
    {"ShareBlankTicket", "telvo_signin_share", {{"ticket", "  "}}, {}, {}, false,
     err_of("bad-ticket"), "adopt: bad-ticket"},
    {"ShareRefused", "telvo_signin_share", {{"ticket", "refused-ticket-0123"}}, {},
     answer(401, json::object()), false, err_of("refused"), "adopt: refused"},
    {"ShareUnavailable", "telvo_signin_share", {{"ticket", "t-0123456789abcdef"}}, {},
     answer(502, json::object()), false, err_of("unavailable"), "adopt: unavailable"},
    {"ShareEmptyUser", "telvo_signin_share", {{"ticket", "t-0123456789abcdef"}}, {},
     answer(200, session_of("", session_refresh)), false, err_of("bad-reply"),
     "adopt: bad-reply"},
    {"MintWritesTheRecord", "telvo_signin_mint", {{"access", "page-access"}}, {}, {}, false,
     ok_true, "mint: shared record written", {session_user, session_refresh}},
    {"ShareReplacesTheRecord", "telvo_signin_share", {{"ticket", "t-0123456789abcdef"}}, {},
     answer(200, session_of("u-shared", "shared-refresh-token")), false, ok_true,
     "adopt: shared record written", {"u-shared", "shared-refresh-token"}},
};
// clang-format on

using SigninCommands = SigninFixture;

// All rows run in order against one shell, so state carries over: the failing rows expect no
// record because nothing has been written yet, and the last two rows write one. That is why the
// signed-in state is false before the loop and true after it.
TEST_F(SigninCommands, MintAndShareFromTheMainWindow) {
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(call("main", "telvo_signin_state"), json({{"ok", {{"signed_in", false}}}}));

    for (const HandoverCase& c : handover_cases) {
        SCOPED_TRACE(c.name);
        // Puts the default routes back first, so a reply overridden by the previous row does not
        // leak into this one.
        serve_default_service();
        if (c.ticket) m_panel->route("/api/sso/ticket", c.ticket);
        if (c.session) m_panel->route("/api/sso/client-session", c.session);
        if (c.lock_held) hold_lock();
        const std::string line = std::string("[telvo-signin] ") + c.log;
        // The log grows over the whole run and rows share lines: "mint: refused" is already there
        // once when MintSessionRefused starts. Counting before and after shows that this call
        // added exactly one.
        const std::size_t logged = log_count(line);

        EXPECT_EQ(call("main", c.command, c.args), c.expected);
        EXPECT_EQ(log_count(line), logged + 1) << shell_stderr();
        if (c.lock_held) {
            // A busy answer must leave the other holder's lock as it was, content included. The
            // test then removes the file itself, or the next row would be busy too.
            EXPECT_EQ(testsupport::read_file(lock_path()), "4194301\n");
            std::remove(lock_path().c_str());
        }
        // Checked after failures as well, since a lock left behind by any outcome would block the
        // next command.
        EXPECT_FALSE(lock_file_exists());
        json record = stored_record();
        if (c.stored.is_null()) {
            EXPECT_TRUE(record.is_null()) << record.dump();
        } else {
            // Stops here when there is no record, because indexing a null json value would quietly
            // turn it into an object.
            ASSERT_TRUE(record.is_object());
            // The two strings in a row's stored field form a JSON array, not an object, so they
            // compare directly with this pair.
            EXPECT_EQ(json::array({record["user_id"], record["refresh_token"]}), c.stored);
            EXPECT_EQ(record["v"], 1);
            EXPECT_GT(record["updated_at"].get<std::int64_t>(), 0);
        }
    }

    EXPECT_EQ(call("main", "telvo_signin_state"), json({{"ok", {{"signed_in", true}}}}));

    // The page's own token went out as it was given; the ticket it got was turned into a session.
    auto tickets = requests_to("/api/sso/ticket");
    ASSERT_FALSE(tickets.empty());
    // The last ticket request belongs to MintWritesTheRecord, since the share row after it brings
    // its own ticket.
    EXPECT_EQ(tickets.back().headers["authorization"], "Bearer page-access");
    auto sessions = requests_to("/api/sso/client-session");
    // The last two rows each made a session request, the mint first and the share second. The
    // check also keeps size() - 2 from wrapping round, as the size is unsigned.
    ASSERT_GE(sessions.size(), 2u);
    EXPECT_EQ(json::parse(sessions[sessions.size() - 2].body), json({{"ticket", service_ticket}}));
    EXPECT_EQ(json::parse(sessions.back().body), json({{"ticket", "t-0123456789abcdef"}}));
}

// Two kinds of caller are refused: a second window showing the panel address, and the main window
// once it shows another host. The plain forget is then accepted from that same second window.
TEST_F(SigninCommands, OnlyTheOwnPageMayUseThemButForgetHasNoGate) {
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    seed_record();
    // The rpc=b parameter gives the second window its own script and result queues; without it
    // both pages would poll as "main" and take each other's scripts.
    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", panel_address() + "&rpc=b"}, {"label", "telvo-battle-1"}}),
              json({{"ok", nullptr}}));
    ASSERT_TRUE(wait_page("b")) << shell_stderr();
    EXPECT_EQ(set_cookie("b", "b=1"), "b=1");

    const std::pair<const char*, json> gated[] = {
        {"telvo_signin_state", json::object()},
        {"telvo_signin_mint", {{"access", "a1"}}},
        {"telvo_signin_share", {{"ticket", "t-0123456789abcdef"}}},
        {"telvo_signin_forget_here", json::object()},
    };
    for (const auto& [command, args] : gated) {
        EXPECT_EQ(call("b", command, args), err_of("no")) << command;
    }
    // The refused calls included forget_here, so a surviving cookie shows that it was turned away
    // before clearing anything.
    EXPECT_EQ(page_state("b")["cookie"], "b=1");

    // The main window away from the panel host is not the own page either.
    serve_page(*m_other, "/app/elsewhere");
    mark_page("main");
    // The page leaves only after its reply is out; navigating inside the script could lose the
    // result and leave the test waiting for it.
    run_after_reply("main",
                    "location.href = " + json(m_other->origin() + "/app/elsewhere").dump() + ";");
    ASSERT_FALSE(fresh_page("main").is_null());
    EXPECT_EQ(call("main", "telvo_signin_mint", {{"access", "a1"}}), err_of("no"));
    EXPECT_EQ(call("main", "telvo_signin_state"), err_of("no"));

    // The refusals had to come before any work: no request reached the service, the record kept
    // its token and no sign-out marker appeared.
    EXPECT_TRUE(requests_to("/api/sso/ticket").empty());
    EXPECT_TRUE(requests_to("/api/sso/client-session").empty());
    EXPECT_EQ(stored_record()["refresh_token"], seeded_token);
    EXPECT_EQ(marker(), std::nullopt);

    EXPECT_EQ(call("b", "telvo_signin_forget"), ok_true);
    EXPECT_EQ(log_count("[telvo-signin] forget: record removed"), 1u);
    EXPECT_TRUE(stored_record().is_null());
}

TEST_F(SigninCommands, ForgetSignsOutEverywhereAndThisShellFollows) {
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    seed_record();
    mark_page("main");

    EXPECT_EQ(call("main", "telvo_signin_forget"), ok_true);
    EXPECT_EQ(log_count("[telvo-signin] forget: record removed"), 1u);
    EXPECT_TRUE(stored_record().is_null());
    auto logout = requests_to("/api/auth/logout");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(json::parse(logout[0].body),
              json({{"refreshToken", seeded_token}, {"everywhere", true}}));
    // Kept for comparison with the marker that the second forget writes.
    const auto first = marker();
    ASSERT_TRUE(first);

    // Unlike forget-here, the plain forget leaves the new marker to the watcher.
    ASSERT_TRUE(m_shell->wait_for_stderr(signed_out_elsewhere, 10s)) << shell_stderr();
    // The watcher's reload has to be over before the next call, which could otherwise land in the
    // page that is being replaced.
    ASSERT_FALSE(fresh_page("main").is_null());

    EXPECT_EQ(call("main", "telvo_signin_forget"), json({{"ok", false}}));
    EXPECT_EQ(log_count("[telvo-signin] forget: no record"), 1u);
    // A missing marker counts as 0 here, so it fails the comparison instead of throwing.
    EXPECT_GT(marker().value_or(0), *first) << "a sign-out without a record still marks it";
    // Still one request: the second forget found no record, so it had no refresh token to send.
    EXPECT_EQ(requests_to("/api/auth/logout").size(), 1u);
}

// The lock is held before the call, so forget has to give up without touching the record, the
// marker or the lock file. Had it written a marker, running shells would sign out although the
// record was still there.
TEST_F(SigninCommands, ForgetWhileBusyAnswersBusyAndMarksNothing) {
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    seed_record();
    hold_lock();
    EXPECT_EQ(call("main", "telvo_signin_forget"), err_of("busy"));
    EXPECT_EQ(log_count("[telvo-signin] forget: busy"), 1u);
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(stored_record()["refresh_token"], seeded_token);
    EXPECT_EQ(testsupport::read_file(lock_path()), "4194301\n");
}

TEST_F(SigninCommands, ForgetHereClearsCookiesShowsThePanelAndIsNotRepeated) {
    // The extra parameter makes the start address differ from the built-in one, so the href check
    // can tell which of them was opened.
    const std::string start = panel_address() + "&start=1";
    start_signed_in({start});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    seed_record();
    EXPECT_EQ(set_cookie("main", "k=v"), "k=v");
    mark_page("main");

    // The command replaces the very page that called it, so its answer is read through noted()
    // once the new page is up.
    call_noting("main", "telvo_signin_forget_here");
    json page = fresh_page("main");
    ASSERT_FALSE(page.is_null()) << shell_stderr();
    EXPECT_EQ(page["href"], panel_address()) << "the built-in panel address, not the start address";
    EXPECT_EQ(page["cookie"], "");
    EXPECT_EQ(noted(), ok_true);
    EXPECT_EQ(log_count("[telvo-signin] forget: record removed"), 1u);
    EXPECT_EQ(log_count("[telvo-signin] forget: this app clears its cookies now"), 1u);
    EXPECT_TRUE(stored_record().is_null());
    EXPECT_TRUE(marker());

    // A fresh cookie and a fresh mark act as tripwires: if the watcher also acted on the marker
    // this shell has just written, both would be gone after the wait.
    EXPECT_EQ(set_cookie("main", "again=1"), "again=1");
    mark_page("main");
    std::this_thread::sleep_for(4s);  // more than two turns of the watcher
    json state = page_state("main");
    EXPECT_TRUE(state["marked"]);
    EXPECT_EQ(state["cookie"], "again=1");
    EXPECT_EQ(log_count(signed_out_elsewhere), 0u);
}

// With sharing off, the commands answer ok with false rather than an error. The record is seeded
// before the start, so the signed-out state shows that it is not consulted, and its token must
// still be there at the end.
TEST_F(SigninCommands, WhileOffForgetDoesNothingAndForgetHereStillClears) {
    seed_record();
    start_shell({panel_address() + "&start=1"});
    ASSERT_TRUE(m_shell->wait_for_stderr("[telvo-signin] start: off\n", 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();

    EXPECT_EQ(call("main", "telvo_signin_forget"), json({{"ok", false}}));
    EXPECT_EQ(call("main", "telvo_signin_mint", {{"access", "a1"}}), json({{"ok", false}}));
    EXPECT_EQ(call("main", "telvo_signin_state"), json({{"ok", {{"signed_in", false}}}}));
    EXPECT_EQ(marker(), std::nullopt);

    EXPECT_EQ(set_cookie("main", "k=v"), "k=v");
    mark_page("main");
    // Clearing this app's own cookies does not depend on sharing, so the page is still replaced
    // although the answer is false.
    call_noting("main", "telvo_signin_forget_here");
    json page = fresh_page("main");
    ASSERT_FALSE(page.is_null()) << shell_stderr();
    EXPECT_EQ(page["href"], panel_address());
    EXPECT_EQ(page["cookie"], "");
    EXPECT_EQ(noted(), json({{"ok", false}}));
    EXPECT_EQ(log_count("[telvo-signin] forget: this app clears its cookies now"), 1u);

    // The whole log is searched, because neither forget nor mint may get as far as reporting an
    // outcome.
    EXPECT_EQ(shell_stderr().find("[telvo-signin] forget: record"), std::string::npos);
    EXPECT_EQ(shell_stderr().find("[telvo-signin] mint: "), std::string::npos);
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_TRUE(requests_to("/api/auth/logout").empty());
    EXPECT_TRUE(requests_to("/api/sso/ticket").empty());
    EXPECT_EQ(stored_record()["refresh_token"], seeded_token);
}

// ---- the remote sign-out watcher ----

using SigninWatcher = SigninFixture;

TEST_F(SigninWatcher, SignoutByAnotherProcessClearsCookiesAndShowsTheWall) {
    const std::string start = panel_address() + "&wall=1";
    start_signed_in({start});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(set_cookie("main", "k=v"), "k=v");
    mark_page("main");

    // A separate process signs out while the shell is running. It finds no record, so the shell
    // has to react to the sign-out itself, not to a record disappearing.
    FlagRun other = run_flags({"--telvo-signout"}, signin_on());
    ASSERT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(other.out, "shared sign-in: signed out (no record)\n");

    json page = fresh_page("main");
    ASSERT_FALSE(page.is_null()) << shell_stderr();
    EXPECT_EQ(page["href"], start) << "the wall is the start address";
    EXPECT_EQ(page["cookie"], "");
    // The new page is marked again, so a second reaction to the same sign-out would show up as a
    // lost mark as well as a second log line.
    mark_page("main");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(log_count(signed_out_elsewhere), 1u) << "one sign-out is acted on once";
    EXPECT_TRUE(page_state("main")["marked"]);
}

TEST_F(SigninWatcher, AMarkerNoNewerThanTheOneReadAtStartIsIgnored) {
    // This is 1125899906842624. The test then writes 1000 less, the same value and finally one
    // more, and only the last may have an effect.
    const std::int64_t at_start = std::int64_t{1} << 50;
    write_marker(at_start);
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(set_cookie("main", "k=v"), "k=v");
    mark_page("main");

    write_marker(at_start - 1000);
    // Gives the watcher a turn to read the older marker before the next write replaces it.
    std::this_thread::sleep_for(2s);
    write_marker(at_start);
    std::this_thread::sleep_for(3500ms);
    json state = page_state("main");
    EXPECT_TRUE(state["marked"]);
    EXPECT_EQ(state["cookie"], "k=v");
    EXPECT_EQ(log_count(signed_out_elsewhere), 0u);

    // One above the starting value is enough, which pins the comparison as strictly greater. It
    // also proves that the watcher was alive during the quiet part above.
    write_marker(at_start + 1);
    json page = fresh_page("main");
    ASSERT_FALSE(page.is_null()) << "a newer marker is acted on: " << shell_stderr();
    EXPECT_EQ(page["cookie"], "");
    EXPECT_EQ(log_count(signed_out_elsewhere), 1u);
}

TEST_F(SigninWatcher, ClosingTheMainWindowEndsTheWatcher) {
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    // The second window keeps the program running after the main one closes, and its cookie later
    // shows whether anything was cleared.
    EXPECT_EQ(call("main", "telvo_open_window",
                   {{"url", panel_address() + "&rpc=b"}, {"label", "telvo-battle-1"}}),
              json({{"ok", nullptr}}));
    ASSERT_TRUE(wait_page("b")) << shell_stderr();
    EXPECT_EQ(set_cookie("b", "b=1"), "b=1");

    run_after_reply("main", "call('telvo_window_ctl', {op: 'close'});");
    // Looks up to 100 times with 100 ms pauses, so at least 10 seconds pass before the close
    // counts as failed.
    for (int i = 0; i < 100 && !windows_titled("Smart Home").empty(); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(windows_titled("Smart Home").empty()) << "the main window did not close";
    std::this_thread::sleep_for(2s);  // the watcher's next turn finds the window gone

    // With no marker at the start, a live watcher would act on this one, so the silence that
    // follows shows that it has ended.
    write_marker(std::int64_t{1} << 50);
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(log_count(signed_out_elsewhere), 0u) << shell_stderr();
    EXPECT_TRUE(m_shell->running());
    EXPECT_EQ(page_state("b")["cookie"], "b=1");
}

// The only window is closed while the watcher is active. The program must then exit by itself with
// status 0 within 20 seconds, so a watcher that kept it alive or crashed it would fail the test.
TEST_F(SigninWatcher, ClosingTheOnlyWindowEndsTheProgramCleanly) {
    start_signed_in();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    std::this_thread::sleep_for(1600ms);  // the watcher is past its first turn
    run_after_reply("main", "call('telvo_window_ctl', {op: 'close'});");
    EXPECT_EQ(m_shell->wait_for_exit(20s), 0) << shell_stderr();
}

}  // namespace
}  // namespace e2e
