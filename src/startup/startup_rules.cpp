/*
 * Derives the start-up values from the environment and the command line, and escapes text for the
 * script that runs in the page. The locale variables are read into a plain struct, from which the
 * title and the boot language are chosen by two different rules. The init script puts an address
 * and a language through the quoting function and places them ahead of the bridge text.
 */
#include "src/startup/startup_rules.h"

#include <glib.h>

#include <cstdlib>

#include "framework/text.h"
#include "framework/url.h"

namespace telvo {

namespace {

std::optional<std::string> utf8_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !g_utf8_validate(v, -1, nullptr)) return std::nullopt;
    return std::string(v);
}

using trellis::ascii_lower;

std::string_view cut_before_any(std::string_view s, std::string_view stops) {
    return s.substr(0, s.find_first_of(stops));
}

// As a script's reader sees it: no controls, formats or line and paragraph separators.
bool printable(gunichar c) {
    if (c == ' ') return true;
    GUnicodeType t = g_unichar_type(c);
    return g_unichar_isprint(c) && t != G_UNICODE_LINE_SEPARATOR &&
           t != G_UNICODE_PARAGRAPH_SEPARATOR;
}

}  // namespace

LocaleEnv LocaleEnv::from_environment() {
    return {utf8_env("LC_ALL"), utf8_env("LC_MESSAGES"), utf8_env("LANG"), utf8_env("LANGUAGE")};
}

bool is_persian_locale(std::string_view tag) {
    // "fa_IR.UTF-8" and "FA-ir" both reduce to "fa".
    std::string primary = ascii_lower(cut_before_any(tag, "-.@_"));
    return primary == "fa" || primary == "fas" || primary == "per" || primary == "pes" ||
           primary == "prs";
}

std::string window_title(const LocaleEnv& env) {
    const std::optional<std::string>* locale = nullptr;
    for (const auto* v : {&env.lc_all, &env.lc_messages, &env.lang}) {
        // An empty variable counts as unset, so an empty LC_ALL lets LC_MESSAGES decide.
        if (*v && !(*v)->empty()) {
            locale = v;
            break;
        }
    }
    if (!locale) return std::string(english_title);
    std::string_view loc = **locale;
    // With the C locale LANGUAGE is not consulted, so the title stays English even with
    // LANGUAGE=fa.
    if (loc == "C" || loc == "POSIX" || loc.substr(0, 2) == "C.") return std::string(english_title);

    std::string_view language = loc;
    if (env.language && !env.language->empty()) {
        std::string_view list = *env.language;
        // Takes the first non-empty entry: ":fa:en" drops its leading colon, then yields "fa". A
        // list of colons alone leaves the locale's own language in place.
        while (!list.empty()) {
            std::string_view entry = list.substr(0, list.find(':'));
            if (!entry.empty()) {
                language = entry;
                break;
            }
            list.remove_prefix(std::min(list.size(), entry.size() + 1));
        }
    }
    return std::string(is_persian_locale(language) ? persian_title : english_title);
}

std::string boot_language(const LocaleEnv& env) {
    for (const auto* v : {&env.lc_all, &env.lc_messages, &env.lang}) {
        if (!*v) continue;
        std::string code = ascii_lower(cut_before_any(**v, "_.-@"));
        // Unlike the title, a value whose code is not two bytes long passes the choice on:
        // LC_ALL=C with LANG=fa_IR gives "fa".
        if (code.size() == 2) return code;
    }
    return {};
}

StartAddress select_start_address(const std::vector<std::string>& args,
                                  std::string_view default_address) {
    auto panel = trellis::read_web_address(default_address);
    if (!args.empty() && panel) {
        auto typed = trellis::read_web_address(args.front());
        // A first argument that fails this test is dropped without an error and the default is
        // used.
        if (typed && typed->scheme == "https" && typed->host == panel->host) {
            return {args.front(), std::move(typed)};
        }
    }
    return {std::string(default_address), std::move(panel)};
}

std::string quote_script_string(std::string_view text) {
    std::string out = "\"";
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == '\0') {
            // "\0" before a digit would read as an octal escape.
            out += (p + 1 < end && g_ascii_isdigit(p[1])) ? "\\u{0}" : "\\0";
            ++p;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Not UTF-8: keep the script valid all the same.
            char buf[16];
            g_snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(*p));
            out += buf;
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (!printable(c)) {
                    char buf[16];
                    g_snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.append(p, next);
                }
        }
        p = next;
    }
    return out + "\"";
}

std::string panel_init_script(std::string_view start_address, std::string_view boot_lang,
                              std::string_view bridge) {
    // The globals come first so that they are set by the time the bridge runs.
    std::string script = "window.__TV_PANEL_URL=" + quote_script_string(start_address) + ";\n" +
                         "window.__TV_BOOT_LANG=" + quote_script_string(boot_lang) + ";\n";
    script.append(bridge);
    return script;
}

}  // namespace telvo
