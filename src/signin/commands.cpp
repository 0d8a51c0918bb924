#include "src/signin/commands.h"

#include <nlohmann/json.hpp>

#include "config/settings.h"
#include "framework/args.h"
#include "framework/await_job.h"
#include "src/access/own_page.h"
#include "src/signin/signin_flow.h"
#include "src/signin/watcher.h"

namespace telvo::signin {

namespace {

using Outcome = Expected<bool, std::string>;

// Runs a sign-in job on the blocking pool, then then(inv, outcome) as a task; "worker" when the
// job cannot be joined.
template <class Job, class Then>
void after_job(trellis::Invocation& inv, Job job, Then then) {
    trellis::await_blocking(inv, std::move(job),
                            [then = std::move(then)](trellis::Invocation& call,
                                                     trellis::Result<Outcome> joined) mutable {
                                then(call, joined ? std::move(joined).value()
                                                  : Outcome(unexpected(std::string("worker"))));
                            });
}

std::string word_of(SigninNetError e) {
    switch (e) {
        case SigninNetError::Refused:
            return "refused";
        case SigninNetError::Unavailable:
            return "unavailable";
        case SigninNetError::BadReply:
            return "bad-reply";
    }
    return "unavailable";
}

// Stores the session's record under the lock that the caller holds.
Outcome store_session(const SigninContext& ctx, const ClientSession& session) {
    auto record = new_shared_record(session.user_id, session.refresh_token);
    if (!record || !vault_store(ctx.vault, shared_record_to_json(*record))) {
        return unexpected(std::string("no-vault"));
    }
    return true;
}

Outcome logged(std::string_view prefix, Outcome outcome, std::string_view success) {
    signin_log(std::string(prefix) + (outcome ? std::string(success) : outcome.error()));
    return outcome;
}

Outcome mint_shared_record(const std::string& access) {
    auto attempt = [&]() -> Outcome {
        if (trim_white_space(access).empty()) return unexpected(std::string("bad-token"));
        const SigninContext& ctx = shell_signin_context();
        auto lock = acquire_device_lock(ctx.dir, ctx.lock_wait);
        if (!lock) return unexpected(std::string("busy"));
        auto ticket = request_panel_ticket(ctx.http, access);
        if (!ticket) return unexpected(word_of(ticket.error()));
        auto session = client_session_from_ticket(ctx.http, *ticket);
        if (!session) return unexpected(word_of(session.error()));
        return store_session(ctx, *session);
    };
    return logged("mint: ", attempt(), "shared record written");
}

Outcome adopt_shared_record(const std::string& ticket) {
    auto attempt = [&]() -> Outcome {
        if (trim_white_space(ticket).empty()) return unexpected(std::string("bad-ticket"));
        const SigninContext& ctx = shell_signin_context();
        auto lock = acquire_device_lock(ctx.dir, ctx.lock_wait);
        if (!lock) return unexpected(std::string("busy"));
        auto session = client_session_from_ticket(ctx.http, ticket);
        if (!session) return unexpected(word_of(session.error()));
        return store_session(ctx, *session);
    };
    return logged("adopt: ", attempt(), "shared record written");
}

Outcome forget_shared_record() {
    Outcome removed = sign_out_everywhere(shell_signin_context());
    if (removed) {
        signin_log(*removed ? "forget: record removed" : "forget: no record");
    } else {
        signin_log("forget: " + removed.error());
    }
    return removed;
}

void answer(trellis::Invocation& inv, const Outcome& outcome) {
    if (!outcome) return inv.responder.reject(outcome.error());
    inv.responder.resolve_json(*outcome ? "true" : "false");
}

// The calling window; when there is none the reply is already sent.
std::optional<trellis::WindowHandle> calling_window(trellis::Invocation& inv) {
    auto window = trellis::arg_window(inv);
    if (!window) {
        inv.responder.reject(window.error());
        return std::nullopt;
    }
    return *window;
}

// After a sign-out from this window: clear it and show the panel, then answer.
void clear_here(trellis::Invocation& inv, trellis::WindowHandle& window, const Outcome& outcome) {
    if (!outcome) return inv.responder.reject(outcome.error());
    // This sign-out is acted on here and now; the watcher must not act on it again.
    (void)claim_signout_stamp(read_signed_out_at(shell_signin_context().dir));
    signin_log("forget: this app clears its cookies now");
    (void)window.clear_browsing_data();
    (void)window.navigate(default_panel_address());
    answer(inv, outcome);
}

template <class Job>
void handover(trellis::Invocation& inv, std::string_view key, Job job) {
    auto window = calling_window(inv);
    if (!window) return;
    auto value = trellis::arg_text(inv, key);
    if (!value) return inv.responder.reject(value.error());
    if (!telvo::is_own_page(inv)) return inv.responder.reject("no");
    if (!shared_signin_enabled()) return inv.responder.resolve_json("false");
    auto with_value = [job, text = std::string(*value)] { return job(text); };
    after_job(inv, with_value, answer);
}

}  // namespace

void telvo_signin_state(trellis::Invocation& inv) {
    auto window = calling_window(inv);
    if (!window) return;
    if (!telvo::is_own_page(inv)) return inv.responder.reject("no");
    bool signed_in = false;
    if (shared_signin_enabled()) {
        auto record = load_shared_record(shell_signin_context().vault);
        signed_in = record && record->has_value();
    }
    inv.responder.resolve(nlohmann::json{{"signed_in", signed_in}});
}

void telvo_signin_mint(trellis::Invocation& inv) {
    handover(inv, "access", mint_shared_record);
}

void telvo_signin_share(trellis::Invocation& inv) {
    handover(inv, "ticket", adopt_shared_record);
}

void telvo_signin_forget(trellis::Invocation& inv) {
    if (!shared_signin_enabled()) return inv.responder.resolve_json("false");
    after_job(inv, forget_shared_record, answer);
}

void telvo_signin_forget_here(trellis::Invocation& inv) {
    auto window = calling_window(inv);
    if (!window) return;
    if (!telvo::is_own_page(inv)) return inv.responder.reject("no");
    if (!shared_signin_enabled()) return clear_here(inv, *window, false);
    after_job(inv, forget_shared_record,
              [window = *window](trellis::Invocation& call, const Outcome& outcome) mutable {
                  clear_here(call, window, outcome);
              });
}

}  // namespace telvo::signin
