// The functions on a page call's path and the parsers, each on realistic input.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "config/settings.h"
#include "framework/acl.h"
#include "shared-signin/src/net/shared_record.h"
#include "src/app/dispatcher.h"
#include "src/download_slot/base64.h"
#include "src/download_slot/installer_name.h"

namespace {

// The bridge's chunk: 2 MiB of bytes, base64 encoded.
const std::string& chunk_text() {
    static const std::string text = [] {
        std::vector<std::uint8_t> bytes(2u << 20);
        std::mt19937 rng(42);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        char* encoded = g_base64_encode(bytes.data(), bytes.size());
        std::string out(encoded);
        g_free(encoded);
        return out;
    }();
    return text;
}

void decode_base64_chunk(benchmark::State& state) {
    const std::string& text = chunk_text();
    for (auto _ : state) {
        auto bytes = telvo::decode_base64(text);
        if (!bytes || bytes->size() != (2u << 20)) state.SkipWithError("wrong decode");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (2 << 20));
}
BENCHMARK(decode_base64_chunk)->Unit(benchmark::kMicrosecond);

// GLib's strict-enough decoder on the same text, output allocated by it as ours is.
void g_base64_decode_chunk(benchmark::State& state) {
    const std::string& text = chunk_text();
    for (auto _ : state) {
        gsize length = 0;
        guchar* bytes = g_base64_decode(text.c_str(), &length);
        if (length != (2u << 20)) state.SkipWithError("wrong decode");
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (2 << 20));
}
BENCHMARK(g_base64_decode_chunk)->Unit(benchmark::kMicrosecond);

const trellis::AppContext& context() {
    static const trellis::AppContext ctx = [] {
        telvo::install_settings(telvo::builtin_settings());
        return telvo::build_app_context(telvo::embedded_assets());
    }();
    return ctx;
}

struct GrantCase {
    const char* command;
    const char* window;
    const char* page;
};

// Allowed from the panel page (the usual call), from a subdomain page (the last grant),
// from the local page (the first grant); refused from a foreign page (every grant tried).
const GrantCase grant_cases[] = {
    {"tts_available", "main",
     "https://panel.telvo.example/app/smart-home-ha?standalone=1&sv=1.2.0.3"},
    {"telvo_brindo_chunk", "telvo-battle-3", "https://shop.telvo.example/app/brindo-desktop"},
    {"plugin:window|title", "main", "shell://localhost/index.html"},
    {"tts_speak", "private-7", "https://elsewhere.example/app/smart-home-ha"},
};

void grant_check(benchmark::State& state) {
    const auto& grants = context().grants;
    const GrantCase& c = grant_cases[state.range(0)];
    const bool expected = state.range(0) != 3;
    trellis::CallOrigin origin{c.window, c.window, c.page};
    for (auto _ : state) {
        bool allowed = trellis::command_allowed(grants, c.command, origin);
        if (allowed != expected) state.SkipWithError("unexpected grant answer");
        benchmark::DoNotOptimize(allowed);
    }
    state.SetLabel(std::to_string(grants.allowed.size()) + " keys, " + c.command);
}
BENCHMARK(grant_check)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

const char* const installer_names[] = {
    "Telvo-Setup-1.2.0.AppImage",
    "C:\\Users\\me\\Downloads\\..weird name (1)..exe",
    "../../etc/passwd",
};

void sanitize_installer_name(benchmark::State& state) {
    const char* name = installer_names[state.range(0)];
    for (auto _ : state) {
        auto cleaned = telvo::sanitize_installer_name(name);
        benchmark::DoNotOptimize(cleaned);
    }
    state.SetLabel(name);
}
BENCHMARK(sanitize_installer_name)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

void parse_shared_record(benchmark::State& state) {
    const std::string token(state.range(0) == 0 ? 64 : 4096, 'T');
    const std::string text = state.range(1) == 0
                                 ? R"({"v":1,"user_id":"user_42","refresh_token":")" + token +
                                       R"(","updated_at":1767225600000})"
                                 : R"([1,"user_42",")" + token + R"(",1767225600000])";
    for (auto _ : state) {
        auto record = telvo::signin::parse_shared_record(text);
        if (!record) state.SkipWithError("record refused");
        benchmark::DoNotOptimize(record);
    }
    state.SetLabel(std::string(state.range(1) == 0 ? "object" : "array") + ", token " +
                   std::to_string(token.size()) + " B");
}
BENCHMARK(parse_shared_record)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kNanosecond);

const char* const command_names[] = {"tts_available", "telvo_signin_forget_here", "tts_availablE",
                                     "plugin:window|close"};

void find_command(benchmark::State& state) {
    const std::string name = command_names[state.range(0)];
    const bool expected = state.range(0) < 2;
    for (auto _ : state) {
        const auto* entry = telvo::find_command(name);
        if ((entry != nullptr) != expected) state.SkipWithError("unexpected match");
        benchmark::DoNotOptimize(entry);
    }
    state.SetLabel(name);
}
BENCHMARK(find_command)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
