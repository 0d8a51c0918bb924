#pragma once
// Argument extraction for commands, with the framework's failure texts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "framework/invocation.h"

namespace trellis {

// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

// "invalid args `<key>` for command `<command>`: command <command> missing required key <key>"
std::string missing_key_text(const Invocation& inv, std::string_view key);
// How the JSON reader names a value of the wrong type: "integer `5`", "sequence", ...
std::string describe_value(const nlohmann::json& v);
// "invalid type: <described>, expected <expected>"
std::string invalid_type_text(const nlohmann::json& v, std::string_view expected);
// The value under `key`: none when absent or null (or the payload is not an object); an error
// for a bytes payload.
Result<const nlohmann::json*> arg_value(const Invocation& inv, std::string_view key);

// A required string; the view lives as long as the invocation.
Result<std::string_view> arg_text(const Invocation& inv, std::string_view key);
Result<std::optional<std::string>> arg_optional_text(const Invocation& inv, std::string_view key);
Result<std::optional<double>> arg_optional_number(const Invocation& inv, std::string_view key);
Result<std::optional<float>> arg_optional_f32(const Invocation& inv, std::string_view key);
Result<std::optional<std::uint64_t>> arg_optional_u64(const Invocation& inv, std::string_view key);

// The calling window: "current webview is not a WebviewWindow" when it is gone.
Result<WindowHandle> arg_window(const Invocation& inv);

std::string state_not_managed_text(std::string_view field, std::string_view command);

template <class T>
Result<std::shared_ptr<T>> arg_state(const Invocation& inv, std::string_view field) {
    if (auto s = inv.app.state<T>()) return s;
    return err(state_not_managed_text(field, inv.command));
}

}  // namespace trellis
