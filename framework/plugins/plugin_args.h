#pragma once
// Arguments of the built-in commands that the general helpers do not cover: the target window,
// resource ids, booleans, lists and objects. Failure texts follow the general helpers' form.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/args.h"

namespace trellis::plugins {

// The window named by `label`, or the caller's own when it is absent.
Result<WindowHandle> arg_target_window(const Invocation& inv);
// The label named by `label`, or the caller's own when it is absent.
Result<std::string> arg_target_label(const Invocation& inv);

Result<std::uint32_t> arg_u32(const Invocation& inv, std::string_view key);
Result<std::optional<std::uint32_t>> arg_optional_u32(const Invocation& inv, std::string_view key);
Result<bool> arg_bool(const Invocation& inv, std::string_view key);
Result<double> arg_number(const Invocation& inv, std::string_view key);
// A required array of strings.
Result<std::vector<std::string>> arg_text_list(const Invocation& inv, std::string_view key);
// A required array of integers 0..255.
Result<std::vector<std::uint8_t>> arg_byte_list(const Invocation& inv, std::string_view key);

// A resource id: `rid` unless told otherwise.
inline Result<std::uint32_t> arg_rid(const Invocation& inv, std::string_view key = "rid") {
    return arg_u32(inv, key);
}

// Answers the call with an error; true, so that a handler returns it as a call it took.
inline bool reject(Invocation& inv, std::string text) {
    inv.responder.reject(std::move(text));
    return true;
}
// Answers the value or the error.
void answer(Invocation& inv, const Result<nlohmann::json>& out);

}  // namespace trellis::plugins
