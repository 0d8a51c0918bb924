#pragma once
// Window control, further panel windows and further application processes.

#include <optional>
#include <string>
#include <string_view>

#include "framework/invocation.h"
#include "framework/url.h"
#include "framework/window.h"

namespace telvo {

inline constexpr std::string_view default_window_title = "تلوو";
inline constexpr std::string_view default_window_label = "telvo-game";

// The inner size that the "size" operation sets.
trellis::Size window_ctl_size(std::optional<double> width, std::optional<double> height);
// The inner size of a further panel window.
trellis::Size panel_window_size(std::optional<double> width, std::optional<double> height);
// Only ASCII letters, digits, "_" and "-", at most 48 of them; else the default label.
std::string panel_window_label(const std::optional<std::string>& label);

enum class AddressCheck { Ok, NoPanelAddress, BadAddress, ForeignHost };
// Reads `url` as the engine reads it and checks it is https on the default panel host. An
// address that the reader refuses is a foreign host: its host is not known for sure.
AddressCheck check_panel_address(std::string_view url, std::optional<trellis::WebAddress>& parsed);

// The init script of a further panel window.
std::string panel_window_init_script();

void telvo_window_ctl(trellis::Invocation& inv);
void telvo_open_window(trellis::Invocation& inv);
void telvo_open_app_window(trellis::Invocation& inv);

}  // namespace telvo
