/*
 * Turns speech requests from a page into `spd-say` runs and answers through the responder. A speak
 * reads its arguments, looks for the program, builds the argument list, cancels what is being
 * spoken and then starts the new speech. Speak and stop probe for the program on each call, while
 * the availability query keeps its first answer for the process.
 */
#include "src/speech/speech.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "framework/args.h"
#include "framework/process.h"

namespace telvo {

namespace {

constexpr std::size_t max_text = 400;
// These commands run on the main thread; a wedged speech server must not freeze the window.
constexpr std::chrono::milliseconds cancel_bound{2000};

// Unicode White_Space: GLib's test leaves out vertical tab and next line.
bool is_white_space(gunichar c) {
    return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

bool is_blank(std::string_view text) {
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        if (!is_white_space(g_utf8_get_char(p))) return false;
    }
    return true;
}

void cancel_speech() {
    (void)trellis::run_and_wait({"spd-say", "-C"}, {}, cancel_bound);
}

}  // namespace

// Steps over whole characters, so a multi-byte one is not split at the cut. A truncated sequence
// at the end can carry `p` past `end`, which the minimum below corrects.
std::string first_code_points(std::string_view text, std::size_t count) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (std::size_t i = 0; i < count && p < end; ++i) p = g_utf8_next_char(p);
    return std::string(text.data(), std::min(p, end));
}

int rate_argument(float rate) {
    float r = std::clamp(rate, 0.1f, 2.0f);
    float n = std::round((r - 1.0f) * 100.0f);
    return static_cast<int>(std::clamp(n, -100.0f, 100.0f));
}

std::optional<std::vector<std::string>> speak_command(std::string_view text,
                                                      const std::optional<std::string>& lang,
                                                      float rate) {
    std::string kept = first_code_points(text, max_text);
    // Tested after the cut, so 400 spaces followed by a word also count as blank.
    if (is_blank(kept)) return std::nullopt;
    std::vector<std::string> argv{"spd-say", "-r", std::to_string(rate_argument(rate))};
    if (lang) {
        argv.push_back("-l");
        // "en-US" becomes "en"; without a separator the search gives npos and the whole tag stays.
        argv.push_back(lang->substr(0, lang->find_first_of("-_")));
    }
    // "--" so that a text beginning with "-" is spoken, never read as an option.
    argv.push_back("--");
    argv.push_back(std::move(kept));
    return argv;
}

std::optional<std::string> speech_available() {
    trellis::SpawnOptions quiet;
    quiet.out = trellis::Stdio::Null;
    quiet.err = trellis::Stdio::Null;
    auto rc = trellis::run_and_wait({"which", "spd-say"}, quiet);
    if (rc && *rc == 0) return std::string("spd-say");
    return std::nullopt;
}

void tts_available(trellis::Invocation& inv) {
    static std::once_flag probed;
    static bool available = false;
    std::call_once(probed, [] { available = speech_available().has_value(); });
    inv.responder.resolve_json(available ? "true" : "false");
}

void tts_stop(trellis::Invocation& inv) {
    if (speech_available()) cancel_speech();
    inv.responder.resolve_null();
}

void tts_speak(trellis::Invocation& inv) {
    auto text = trellis::arg_text(inv, "text");
    if (!text) return inv.responder.reject(text.error());
    auto lang = trellis::arg_optional_text(inv, "lang");
    if (!lang) return inv.responder.reject(lang.error());
    auto rate = trellis::arg_optional_f32(inv, "rate");
    if (!rate) return inv.responder.reject(rate.error());

    if (!speech_available()) return inv.responder.reject("no tts backend");
    auto argv = speak_command(*text, *lang, rate->value_or(1.0f));
    // Blank text succeeds without reaching the cancel, so speech in progress goes on.
    if (!argv) return inv.responder.resolve_null();
    cancel_speech();
    trellis::SpawnOptions quiet;
    quiet.out = trellis::Stdio::Null;
    quiet.err = trellis::Stdio::Null;
    auto started = trellis::spawn_detached(*argv, quiet);
    if (!started) return inv.responder.reject(started.error());
    inv.responder.resolve_null();
}

}  // namespace telvo
