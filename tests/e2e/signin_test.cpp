// The shared sign-in at start and on the command line, end to end: the testbed against a fake
// of the platform's web service on loopback and a real keyring on a private bus.

#include <functional>
#include <thread>

#include "e2e/signin_fixture.h"

namespace e2e {
namespace {

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using Handler = std::function<HttpResponse(const HttpRequest&)>;

// None means no entry, Seeded the exact text of seed_record()'s defaults, and Renewed the refresh
// token from the fake service with a new stamp.
enum class Record { None, Seeded, Renewed };

// Checks the stored secret against what a case expects.
void expect_record(const std::optional<std::string>& secret, Record expected) {
    if (expected == Record::None) {
        // An entry with empty text would still fail here, since only a missing one equals nullopt.
        EXPECT_EQ(secret, std::nullopt);
        return;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the secret.
    ASSERT_TRUE(secret);
    if (expected == Record::Seeded) {
        // The whole text is compared, with its updated_at of 0, so writing the same token again
        // with a new stamp would fail.
        EXPECT_EQ(*secret, record_secret());
        return;
    }
    // The head ends right after "updated_at":, which leaves only the stamp and the closing brace.
    const std::string head = R"({"v":1,"user_id":"u1","refresh_token":")" +
                             std::string(service_refresh) + R"(","updated_at":)";
    // Must hold before substr() below, which throws when the secret is shorter than the head.
    ASSERT_EQ(secret->rfind(head, 0), 0u) << "compact, keys in order: " << *secret;
    // stoll stops at the brace: a rest of "1700}" gives 1700.
    EXPECT_GT(std::stoll(secret->substr(head.size())), 0) << *secret;
    EXPECT_EQ(secret->back(), '}');
}

// ---- start-up outcomes without a hand-off ----

struct StartCase {
    // Also the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Whether the default record is stored before the start. Unless the service is unreachable, it
    // also means that exactly one refresh request is expected.
    bool seeded;
    Handler refresh;  // empty: the default answer
    // Empty as for refresh. A ticket case gets past the default refresh first, so a 503 here
    // expects the renewed record, while a 500 on the refresh expects the seeded one.
    Handler ticket;
    bool unreachable = false;  // the web service's address refuses connections
    bool store_error = false;  // the credential store cannot be reached
    // The reason in parentheses at the end of the start log line. In the table a 401 or 403 gives
    // "refused" and removes the record, while a 500 or an unusable answer keeps one.
    const char* word;
    Record after;
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// Status and body are captured by value because the handler runs on later requests, long after
// this call has returned.
Handler answer(int status, json body) {
    return [status, body](const HttpRequest&) { return json_reply(status, body); };
}

// clang-format off
const StartCase start_cases[] = {
    {"NoRecord", false, {}, {}, false, false, "no-record", Record::None},
    {"Unreachable", true, {}, {}, true, false, "offline", Record::Seeded},
    {"RefreshRefused401", true, answer(401, json::object()), {}, false, false, "refused",
     Record::None},
    {"RefreshRefused403", true, answer(403, json::object()), {}, false, false, "refused",
     Record::None},
    {"RefreshServerError", true, answer(500, json::object()), {}, false, false, "offline",
     Record::Seeded},
    {"RefreshNotJson", true, [](const HttpRequest&) { return text_reply(200, "<html>"); }, {},
     false, false, "offline", Record::Seeded},
    {"RefreshWithoutRefreshToken", true, answer(200, {{"token", "a"}}), {}, false, false,
     "offline", Record::Seeded},
    {"RenewedTokenNotARecord", true, answer(200, {{"token", "a"}, {"refreshToken", "short"}}), {},
     false, false, "no-vault", Record::Seeded},
    {"TicketRefused", true, {}, answer(401, json::object()), false, false, "refused",
     Record::None},
    {"TicketUnavailable", true, {}, answer(503, json::object()), false, false, "offline",
     Record::Renewed},
    {"TicketTooShort", true, {}, answer(200, {{"ticket", "fifteen-bytes-x"}}), false, false,
     "offline", Record::Renewed},
    {"StoreUnreachable", false, {}, {}, false, true, "no-vault", Record::None},
};
// clang-format on

class SigninStart : public SigninFixture, public ::testing::WithParamInterface<StartCase> {};

// Each case breaks one step of the sign-in, or has no record to begin with. The shell must then
// log the reason once, open the panel address without a hand-off page, drop the lock and leave the
// expected record.
TEST_P(SigninStart, OwnSignInOpensTheStartAddressAndReleasesTheLock) {
    const StartCase& c = GetParam();
    if (c.seeded) seed_record();
    // Replaces the default answer before the shell starts, since the refresh is part of the start.
    if (c.refresh) m_panel->route("/api/auth/refresh", c.refresh);
    if (c.ticket) m_panel->route("/api/sso/ticket", c.ticket);
    // Declared outside the condition so that the port stays bound until the test body ends.
    RefusingPort refusing;
    testsupport::EnvOverrides env;
    if (c.unreachable) env.emplace_back("TELVO_TESTBED_API_BASE", refusing.origin());
    if (c.store_error) {
        // Nothing here creates a socket at this path. Only the testbed gets the override;
        // stored_secret() starts secret-tool without it and can still read the real store.
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home->path() + "/no-bus");
    }

    start_signed_in({}, env);
    const std::string line = std::string("[telvo-signin] start: own sign-in (") + c.word + ")";
    // Waiting for the line break as well makes the line complete, which log_count() needs to count
    // it.
    EXPECT_TRUE(m_shell->wait_for_stderr(line + "\n", 30s)) << shell_stderr();
    EXPECT_EQ(log_count(line), 1u);

    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(value("main", "location.href"), panel_address());
    EXPECT_TRUE(requests_to("/api/sso/session").empty());
    EXPECT_FALSE(lock_file_exists());
    expect_record(stored_secret(), c.after);
    // One request even for a 500 answer: a failed refresh must not be repeated during the start.
    if (c.seeded && !c.unreachable) {
        auto refresh = requests_to("/api/auth/refresh");
        ASSERT_EQ(refresh.size(), 1u);
        EXPECT_EQ(json::parse(refresh[0].body), json({{"refreshToken", seeded_token}}));
    }
    // A refused sign-in may remove the stored record but must not sign the user out at the
    // service.
    EXPECT_TRUE(requests_to("/api/auth/logout").empty());
}

// Names each test after its case, which makes a failure such as
// Outcomes/SigninStart.../TicketRefused easy to place.
INSTANTIATE_TEST_SUITE_P(Outcomes, SigninStart, ::testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using SigninStartFlow = SigninFixture;

// With the lock taken, the start must neither wait for it nor send the refresh token; it opens the
// panel address and leaves both lock and record as they were.
TEST_F(SigninStartFlow, LockHeldElsewhereIsBusyAndTouchesNothing) {
    seed_record();
    hold_lock();
    start_signed_in();
    EXPECT_TRUE(m_shell->wait_for_stderr("[telvo-signin] start: own sign-in (busy)\n", 30s))
        << shell_stderr();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(value("main", "location.href"), panel_address());
    EXPECT_EQ(testsupport::read_file(lock_path()), "4194301\n") << "another holder's lock is kept";
    EXPECT_TRUE(requests_to("/api/auth/refresh").empty());
    expect_record(stored_secret(), Record::Seeded);
}

TEST_F(SigninStartFlow, SharedSessionIsHandedOffWithATicketToTheStartAddressPath) {
    // The web service on a host of its own, as on the platform.
    serve_default_service(m_other.get());
    seed_record();
    // The panel address already has a query, so the extra parameter is joined with &. It shows
    // that the given address is used and not the default one.
    const std::string start = panel_address() + "&room=2";
    // The script copies the value while the page loads, which proves later that it was set before
    // the page's own scripts ran.
    serve_page(*m_panel, panel_path, "<script>window.__early = window.__TV_PANEL_URL;</script>");
    start_signed_in({start}, {{"TELVO_TESTBED_API_BASE", m_other->origin()}});
    EXPECT_TRUE(
        m_shell->wait_for_stderr("[telvo-signin] start: shared session → ticket hand-off\n", 30s))
        << shell_stderr();

    // The hand-off page reports before it navigates on, so this request holds its own address and
    // not the panel's.
    auto seen = m_other->wait_for("/handoff-seen", 30s);
    ASSERT_TRUE(seen) << shell_stderr();
    json handoff = json::parse(seen->body);
    // The ticket's + / = become %2B %2F %3D while ~ _ . - stay as they are. `next` is the start
    // address without its origin, encoded as one value: its ? = & become %3F %3D %26, or the
    // service would read room=2 as a parameter of its own.
    const std::string query =
        "ticket=tk%2B%2F%3D~_.-0123456789abc&next="
        "%2Fapp%2Fsmart-home-ha%3Fstandalone%3D1%26sv%3D1.2.0.3%26room%3D2";
    EXPECT_EQ(handoff["href"], m_other->origin() + "/api/sso/session?" + query);
    EXPECT_EQ(handoff["panel"], start) << "the hand-off page still sees the start address";
    auto handoffs = requests_to("/api/sso/session", m_other.get());
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].query, query);

    // Its `next` leads on to the start address's path.
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(value("main", "location.href"), start);
    EXPECT_EQ(value("main", "window.__early"), start);
    // The permission filter follows the start address, not the hand-off page.
    EXPECT_EQ(value("main",
                    "navigator.mediaDevices.getUserMedia({video: true}).then(function (s) {"
                    " s.getTracks().forEach(function (t) { t.stop(); }); return 'allowed'; },"
                    " function (e) { return e.name; })"),
              "allowed");

    auto refresh = requests_to("/api/auth/refresh", m_other.get());
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(json::parse(refresh[0].body), json({{"refreshToken", seeded_token}}));
    auto ticket = requests_to("/api/sso/ticket", m_other.get());
    ASSERT_EQ(ticket.size(), 1u);
    // The access token from the refresh answer pays for the ticket, which ties the two requests
    // together in this order.
    EXPECT_EQ(ticket[0].headers["authorization"], std::string("Bearer ") + service_access);
    EXPECT_EQ(json::parse(ticket[0].body), json({{"panel", "feyo-desktop"}}));
    EXPECT_TRUE(requests_to("/api/auth/refresh").empty()) << "nothing went to the panel host";
    // The refresh answer brought a new refresh token, and that one must be in the store now.
    expect_record(stored_secret(), Record::Renewed);
    EXPECT_FALSE(lock_file_exists());
}

TEST_F(SigninStartFlow, AHandOffPageThatFailsToLoadIsLoggedWithoutItsTicket) {
    serve_default_service(m_other.get());
    // Must come after serve_default_service(), whose route for this path it replaces.
    m_other->route("/api/sso/session", [](const HttpRequest&) {
        HttpResponse reset;
        reset.reset_connection = true;
        return reset;
    });
    seed_record();
    start_signed_in({}, {{"TELVO_TESTBED_API_BASE", m_other->origin()}});
    EXPECT_TRUE(
        m_shell->wait_for_stderr("[telvo-signin] start: shared session → ticket hand-off\n", 30s))
        << shell_stderr();

    // The load failed on the real hand-off address, ticket and all.
    const std::string failed =
        "[shell] main: cannot load " + m_other->origin() + "/api/sso/session";
    ASSERT_TRUE(m_shell->wait_for_stderr(failed, 30s)) << shell_stderr();
    auto handoffs = requests_to("/api/sso/session", m_other.get());
    ASSERT_FALSE(handoffs.empty());
    // Shows that the failing address did carry the ticket, so its absence from the log below means
    // something.
    EXPECT_EQ(handoffs[0].query.rfind("ticket=tk%2B%2F%3D~_.-0123456789abc&next=", 0), 0u);

    const std::string log = shell_stderr();
    const std::size_t at = log.find(failed);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The colon must follow the path directly, which leaves no room for a query in the logged
    // address.
    EXPECT_EQ(line.rfind(failed + ": ", 0), 0u) << "the error follows the address: " << line;
    // The 2 is the length of ": ", so some error text has to follow it.
    EXPECT_GT(line.size(), failed.size() + 2) << line;
    // TearDown() looks for the ticket's value; this also rules out the parameter's name.
    EXPECT_EQ(log.find("ticket="), std::string::npos) << log;
}

TEST_F(SigninStartFlow, OffLogsStartOffAndRunsNoWatcher) {
    seed_record();
    start_shell();  // the fixture's environment turns the shared sign-in off
    ASSERT_TRUE(m_shell->wait_for_stderr("[telvo-signin] start: off\n", 30s)) << shell_stderr();
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    // The cookie and the mark are the witnesses: the reaction to a sign-out elsewhere would clear
    // the one, and a reload would lose the other.
    EXPECT_EQ(set_cookie("main", "k=v"), "k=v");
    mark_page("main");

    // Far above any present clock in milliseconds, so a running watcher could not take it for an
    // old sign-out.
    write_marker(std::int64_t{1} << 60);
    std::this_thread::sleep_for(4s);  // more than two turns of a watcher, were there one
    json state = page_state("main");
    EXPECT_TRUE(state["marked"]) << "the page was not reloaded";
    EXPECT_EQ(state["cookie"], "k=v");
    EXPECT_EQ(log_count(signed_out_elsewhere), 0u);
    EXPECT_EQ(shell_stderr().find("[telvo-signin] start: own"), std::string::npos);
    EXPECT_TRUE(requests_to("/api/auth/refresh").empty());
    expect_record(stored_secret(), Record::Seeded);
}

// ---- the command-line flags ----

enum class Marker { Unchanged, Rises };

// One command line with the state it meets and all it may change: exit code, both outputs, record,
// marker and the request to the service.
struct FlagCase {
    const char* name;
    std::vector<std::string> args;  // "{panel}" stands for the panel address
    bool seeded;
    bool lock_held;
    bool store_error;
    // In the table 0 covers both state answers and a finished sign-out, with or without a record;
    // 2 is a sign-out that failed.
    int code;
    const char* out;
    // Compared in full like `out`, so a single extra log line fails the case.
    const char* err;
    Record after;
    Marker marker;
    // Whether the service must be told. With no record there is no refresh token to send, so that
    // sign-out stays local.
    bool logout;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const FlagCase flag_cases[] = {
    {"StateSignedIn", {"--telvo-signin-state"}, true, false, false, 0,
     "shared sign-in: signed in\n", "", Record::Seeded, Marker::Unchanged, false},
    {"StateSignedOut", {"--telvo-signin-state"}, false, false, false, 0,
     "shared sign-in: signed out\n", "", Record::None, Marker::Unchanged, false},
    {"StateStoreErrorIsSignedOut", {"--telvo-signin-state"}, true, false, true, 0,
     "shared sign-in: signed out\n", "", Record::Seeded, Marker::Unchanged, false},
    {"StateWinsOverSignout", {"--telvo-signout", "{panel}", "--telvo-signin-state"}, true, false,
     false, 0, "shared sign-in: signed in\n", "", Record::Seeded, Marker::Unchanged, false},
    {"SignoutWithRecord", {"--telvo-signout"}, true, false, false, 0,
     "shared sign-in: signed out (record removed)\n", "", Record::None, Marker::Rises, true},
    {"SignoutWithoutRecord", {"{panel}", "--telvo-signout"}, false, false, false, 0,
     "shared sign-in: signed out (no record)\n", "", Record::None, Marker::Rises, false},
    {"SignoutWhileLockHeld", {"--telvo-signout"}, true, true, false, 2, "",
     "shared sign-in: sign-out failed (busy)\n", Record::Seeded, Marker::Unchanged, false},
    {"SignoutStoreError", {"--telvo-signout"}, true, false, true, 2, "",
     "shared sign-in: sign-out failed (no-vault)\n", Record::Seeded, Marker::Unchanged, false},
};
// clang-format on

class SigninFlags : public SigninFixture, public ::testing::WithParamInterface<FlagCase> {};

// Sets up record, lock and marker, runs the testbed to its end, then compares everything the flag
// may have touched. A failed sign-out must leave all of it alone.
TEST_P(SigninFlags, AnswerWithoutAWindow) {
    const FlagCase& c = GetParam();
    if (c.seeded) seed_record();
    if (c.lock_held) hold_lock();
    // A marker from long ago: a new one must rise above it and above the clock.
    write_marker(5);
    std::vector<std::string> args;
    // The panel's address is known only once the servers run, so the static table holds a
    // placeholder.
    for (const auto& a : c.args) args.push_back(a == "{panel}" ? panel_address() : a);
    testsupport::EnvOverrides env;  // the fixture's environment has the shared sign-in off
    if (c.store_error) {
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home->path() + "/no-bus");
    }
    // Taken before the run and in the marker's unit, so a stamp set from the clock during the run
    // cannot be lower.
    const std::int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();

    FlagRun run = run_flags(args, env);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    expect_record(stored_secret(), c.after);
    if (c.marker == Marker::Rises) {
        // A missing marker counts as 0 and fails.
        EXPECT_GE(marker().value_or(0), before);
    } else {
        // Still the 5 written above, so neither a state query nor a failed sign-out rewrote it.
        EXPECT_EQ(marker(), 5);
    }
    EXPECT_EQ(requests_to("/api/auth/logout").size(), c.logout ? 1u : 0u);
    if (c.logout) {
        EXPECT_EQ(json::parse(requests_to("/api/auth/logout")[0].body),
                  json({{"refreshToken", seeded_token}, {"everywhere", true}}));
    }
    if (c.lock_held) {
        // The file belongs to the other holder and must survive the failed sign-out unchanged.
        EXPECT_EQ(testsupport::read_file(lock_path()), "4194301\n");
    } else {
        EXPECT_FALSE(lock_file_exists());
    }
    EXPECT_TRUE(requests_to(panel_path).empty()) << "no page was opened";
}

INSTANTIATE_TEST_SUITE_P(Flags, SigninFlags, ::testing::ValuesIn(flag_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using SigninFlagText = SigninFixture;

// With a marker ahead of the clock, the new stamp must be the old one plus one: 2^50 =
// 1125899906842624 becomes 1125899906842625. Taking the clock alone would make the marker fall,
// and the sign-out would not look new.
TEST_F(SigninFlagText, SignoutKeepsTheMarkerRisingAboveAFutureStamp) {
    const std::int64_t future = std::int64_t{1} << 50;
    write_marker(future);
    FlagRun run = run_flags({"--telvo-signout"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(marker(), future + 1);
}

// The flag in capitals must be passed over: the shell opens its window as usual and signs nobody
// out.
TEST_F(SigninFlagText, AFlagOfAnotherCaseIsNotAFlag) {
    seed_record();
    start_shell({"--TELVO-SIGNOUT"});
    ASSERT_TRUE(wait_page("main")) << shell_stderr();
    EXPECT_EQ(value("main", "location.href"), panel_address());
    // A recognised flag prints its answer here, as the cases above show.
    EXPECT_EQ(m_shell->stdout_text(), "");
    expect_record(stored_secret(), Record::Seeded);
    // No marker was written in this test, so even an old-looking one would mean that a sign-out
    // ran.
    EXPECT_EQ(marker(), std::nullopt);
}

}  // namespace
}  // namespace e2e
