#pragma once
// The shell fixture plus what the shared sign-in needs: a fake of the platform's web service on
// the panel server, the credential-store entry (read and written with secret-tool on the
// private bus), the sign-in directory's lock and marker, and runs of the flags without a window.
// After every test the standard error of the testbed and of the flag runs must hold none of the
// credentials that went through the fake web service or into the credential store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/shell_fixture.h"

namespace e2e {

inline constexpr const char* signin_service = "test.telvo.desktop.signin";
inline constexpr const char* seeded_token = "seeded-refresh-token-0001";
inline constexpr const char* signed_out_elsewhere =
    "[telvo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// What the fake web service answers by default.
inline constexpr const char* service_access = "access-1";
inline constexpr const char* service_refresh = "renewed-refresh-token-01";
inline constexpr const char* service_ticket = "tk+/=~_.-0123456789abc";
inline constexpr const char* session_user = "u-web";
inline constexpr const char* session_refresh = "session-refresh-token-1";

testsupport::HttpResponse json_reply(int status, const json& body);
testsupport::HttpResponse text_reply(int status, const std::string& body);

// A loopback port where nothing listens: bound, never listening, while this lives.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string origin() const;

  private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

struct FlagRun {
    std::optional<int> code;
    std::string out, err;
};

// The stored form of a record, as the platform's applications write it.
std::string record_secret(const std::string& refresh_token = seeded_token,
                          const std::string& user_id = "u1");

class SigninFixture : public ShellFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    // (Re)routes the four paths of the web service and its hand-off page on `server` (the panel
    // server when null) to their default, successful answers.
    void serve_default_service(testsupport::HttpsServer* server = nullptr);

    // The environment overrides that turn the shared sign-in on.
    static testsupport::EnvOverrides signin_on() { return {{"TELVO_SHARED_SIGNIN", std::nullopt}}; }
    // Starts the testbed with the shared sign-in on and waits for its start-up log line.
    void start_signed_in(std::vector<std::string> args = {}, testsupport::EnvOverrides env = {});

    // The credential-store entry: written and read the way another program of the platform would.
    void store_secret(const std::string& secret);
    void seed_record(const std::string& refresh_token = seeded_token,
                     const std::string& user_id = "u1");
    std::optional<std::string> stored_secret();
    // The stored record's JSON; null when there is no entry.
    json stored_record();

    std::string signin_dir() const { return m_home->path() + "/signin"; }
    std::string lock_path() const { return signin_dir() + "/device.lock"; }
    std::string marker_path() const { return signin_dir() + "/signed-out-at"; }
    void make_signin_dir();
    // Another application holds the device lock: a fresh lock file (not stale for 20 s).
    void hold_lock();
    bool lock_file_exists() const;
    void write_marker(std::int64_t stamp);
    // The marker's stamp; nothing when there is no marker file.
    std::optional<std::int64_t> marker() const;

    // Runs the testbed with these arguments and no display; waits for it to end.
    FlagRun run_flags(const std::vector<std::string>& args, testsupport::EnvOverrides env = {});

    // The requests to `path` on `server` (the panel server when null).
    std::vector<testsupport::HttpRequest> requests_to(
        const std::string& path, const testsupport::HttpsServer* server = nullptr) const;
    std::size_t log_count(const std::string& line) const;

    // Sets a cookie in page `who` and gives document.cookie afterwards.
    std::string set_cookie(const std::string& who, const std::string& pair);
    // Marks the current document of `who`; fresh_page() then waits for a document without it.
    void mark_page(const std::string& who);
    // {"href", "cookie"} of the first unmarked document of `who`; null on time-out.
    json fresh_page(const std::string& who, std::chrono::milliseconds timeout = 20s);
    // {"href", "cookie", "marked"} of the current document of `who`.
    json page_state(const std::string& who);
    // Runs the statements `js` in page `who` once the page has answered this request, so that
    // a navigation or a closed window cannot lose the answer.
    void run_after_reply(const std::string& who, const std::string& js);
    // Calls `command` from `who` without waiting (the call may navigate the page away); its
    // answer, {"ok": ...} or {"err": ...}, is posted to "/note" as a beacon.
    void call_noting(const std::string& who, const std::string& command,
                     const json& args = json::object());
    // The first answer posted by call_noting in this test; null on time-out.
    json noted(std::chrono::milliseconds timeout = 20s);

  private:
    // The tokens, tickets and records that no log line may show, as they were sent or stored.
    std::vector<std::string> secrets() const;

    std::vector<std::string> m_stored;       // every secret written to the credential store
    std::vector<std::string> m_flag_errors;  // the standard error of every flag run
};

}  // namespace e2e
