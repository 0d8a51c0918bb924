#include "src/signin/signin_flow.h"

#include <algorithm>
#include <cstdio>

#include "config/settings.h"
#include "src/signin/watcher.h"

namespace telvo::signin {

const SigninContext& shell_signin_context() {
    static const SigninContext ctx = [] {
        const Settings& s = settings();
        SigninOptions options;
        options.api_base = s.api_base;
        options.service = s.signin_service;
        options.extra_ca_file = s.ca_file;
        return make_signin_context(options);
    }();
    return ctx;
}

void signin_log(std::string_view message) {
    std::string line = "[telvo-signin] ";
    line.append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace {

// The start-up flow under the device lock: the hand-off address, or the status word.
Expected<std::string, std::string> refresh_and_hand_off(const SigninContext& ctx,
                                                        const std::string& start_address) {
    auto record = load_shared_record(ctx.vault);
    if (!record) return unexpected(std::string("no-vault"));
    if (!*record) return unexpected(std::string("no-record"));
    const SharedRecord& current = **record;

    auto refreshed = refresh_session(ctx.http, current.refresh_token);
    if (!refreshed) {
        if (refreshed.error() == RefreshFailure::Refused) {
            (void)vault_delete(ctx.vault);
            return unexpected(std::string("refused"));
        }
        return unexpected(std::string("offline"));
    }
    auto renewed = new_shared_record(current.user_id, refreshed->refresh_token);
    if (!renewed || !vault_store(ctx.vault, shared_record_to_json(*renewed))) {
        return unexpected(std::string("no-vault"));
    }
    auto ticket = request_panel_ticket(ctx.http, refreshed->token);
    if (!ticket) {
        if (ticket.error() == SigninNetError::Refused) {
            (void)vault_delete(ctx.vault);
            return unexpected(std::string("refused"));
        }
        return unexpected(std::string("offline"));
    }
    return session_handoff_url(ctx.http.base(), *ticket, next_path_only(start_address));
}

}  // namespace

std::optional<std::string> start_signin(const SigninContext& ctx,
                                        const std::string& start_address) {
    last_signed_out_at().store(read_signed_out_at(ctx.dir));
    Expected<std::string, std::string> outcome = unexpected(std::string("busy"));
    {
        auto lock = acquire_device_lock(ctx.dir, ctx.lock_wait);
        if (lock) {
            outcome = refresh_and_hand_off(ctx, start_address);
            release_device_lock(*lock);
        }
    }
    if (outcome) {
        signin_log("start: shared session → ticket hand-off");
        return std::move(outcome).value();
    }
    signin_log("start: own sign-in (" + outcome.error() + ")");
    return std::nullopt;
}

Expected<bool, std::string> sign_out_everywhere(const SigninContext& ctx) {
    auto lock = acquire_device_lock(ctx.dir, ctx.lock_wait);
    if (!lock) return unexpected(std::string("busy"));
    auto record = load_shared_record(ctx.vault);
    if (!record) return unexpected(std::string("no-vault"));
    const bool existed = record->has_value();
    if (existed) logout_everywhere(ctx.http, (*record)->refresh_token);
    if (!vault_delete(ctx.vault)) return unexpected(std::string("no-vault"));
    (void)write_signed_out_marker(ctx.dir);
    release_device_lock(*lock);
    return existed;
}

std::optional<int> answer_signin_flags(const std::vector<std::string>& args) {
    auto has = [&](std::string_view flag) {
        return std::find(args.begin(), args.end(), flag) != args.end();
    };
    const bool state = has("--telvo-signin-state");
    if (!state && !has("--telvo-signout")) return std::nullopt;
    const SigninContext& ctx = shell_signin_context();
    if (state) {
        auto record = load_shared_record(ctx.vault);
        std::fputs(
            record && *record ? "shared sign-in: signed in\n" : "shared sign-in: signed out\n",
            stdout);
        return 0;
    }
    auto removed = sign_out_everywhere(ctx);
    if (!removed) {
        std::fprintf(stderr, "shared sign-in: sign-out failed (%s)\n", removed.error().c_str());
        return 2;
    }
    std::fputs(*removed ? "shared sign-in: signed out (record removed)\n"
                        : "shared sign-in: signed out (no record)\n",
               stdout);
    return 0;
}

}  // namespace telvo::signin
