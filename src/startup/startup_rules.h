#pragma once
// The rules that start-up fixes for the whole run: start address, window title, boot language
// and the main window's init script.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/url.h"

namespace telvo {

// The locale variables as read from the environment; an unset or non-UTF-8 one is none.
struct LocaleEnv {
    std::optional<std::string> lc_all;
    std::optional<std::string> lc_messages;
    std::optional<std::string> lang;
    std::optional<std::string> language;
    static LocaleEnv from_environment();
};

inline constexpr std::string_view english_title = "Smart Home";
inline constexpr std::string_view persian_title = "خانهٔ هوشمند";

bool is_persian_locale(std::string_view tag);
std::string window_title(const LocaleEnv& env);
std::string boot_language(const LocaleEnv& env);

// The start address for the whole run: the text as typed, and the engine's reading of it.
struct StartAddress {
    std::string text;
    std::optional<trellis::WebAddress> address;  // none only when the default does not read
};

// `args` is the command line after the program path.
StartAddress select_start_address(const std::vector<std::string>& args,
                                  std::string_view default_address);

// A double-quoted script string literal of `text`.
std::string quote_script_string(std::string_view text);

std::string panel_init_script(std::string_view start_address, std::string_view boot_lang,
                              std::string_view bridge);

}  // namespace telvo
