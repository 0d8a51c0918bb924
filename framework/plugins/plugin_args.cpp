/*
 * Reads typed values out of a call's JSON arguments and turns each failure into an error text for
 * the caller. The readers fetch the raw value first, through required() or arg_value(), then check
 * its JSON type and only then convert it, so a conversion never meets a type it cannot take.
 * Errors travel back as Result values; answer() is where a finished Result becomes the reply.
 */
#include "framework/plugins/plugin_args.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

// An absent key arrives as a null pointer inside a successful result; it becomes an error here, so
// callers may dereference what they get.
Result<const json*> required(const Invocation& inv, std::string_view key) {
    auto v = arg_value(inv, key);
    if (!v) return v;
    if (!*v) return err(missing_key_text(inv, key));
    return v;
}

Result<std::uint32_t> to_u32(const json& v) {
    // Unsigned has to be tested first, because the JSON library counts unsigned numbers as
    // integers too. 4294967295 passes, 4294967296 and -1 are invalid values, and 3.0 is an invalid
    // type since it is stored as a float.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
        return err("invalid value: integer `" + std::to_string(n) + "`, expected u32");
    }
    if (v.is_number_integer()) {
        return err("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                   "`, expected u32");
    }
    return err(invalid_type_text(v, "u32"));
}

}  // namespace

void answer(Invocation& inv, const Result<json>& out) {
    if (out) {
        inv.responder.resolve(*out);
    } else {
        inv.responder.reject(out.error());
    }
}

// The label is not looked up, so it may name a window that does not exist; arg_target_window()
// does check.
Result<std::string> arg_target_label(const Invocation& inv) {
    return TRY(arg_optional_text(inv, "label")).value_or(inv.window_label);
}

Result<WindowHandle> arg_target_window(const Invocation& inv) {
    auto label = TRY(arg_optional_text(inv, "label"));
    if (!label) return arg_window(inv);
    if (auto w = inv.app.get_window(*label)) return *w;
    return err("window `" + *label + "` not found");
}

Result<std::uint32_t> arg_u32(const Invocation& inv, std::string_view key) {
    const json* v = TRY(required(inv, key));
    auto n = to_u32(*v);
    if (!n) return err(invalid_args_text(inv.command, key, n.error()));
    return n;
}

Result<std::optional<std::uint32_t>> arg_optional_u32(const Invocation& inv, std::string_view key) {
    const json* v = TRY(arg_value(inv, key));
    // Absence is a success with an empty optional; a value that is present but wrong is still an
    // error.
    if (!v) return std::optional<std::uint32_t>{};
    auto n = to_u32(*v);
    if (!n) return err(invalid_args_text(inv.command, key, n.error()));
    return std::optional<std::uint32_t>(*n);
}

Result<bool> arg_bool(const Invocation& inv, std::string_view key) {
    const json* v = TRY(required(inv, key));
    if (!v->is_boolean()) {
        return err(invalid_args_text(inv.command, key, invalid_type_text(*v, "a boolean")));
    }
    return v->get<bool>();
}

Result<double> arg_number(const Invocation& inv, std::string_view key) {
    const json* v = TRY(required(inv, key));
    // Integers are accepted as well and widened to double.
    if (!v->is_number()) {
        return err(invalid_args_text(inv.command, key, invalid_type_text(*v, "f64")));
    }
    return v->get<double>();
}

Result<std::vector<std::string>> arg_text_list(const Invocation& inv, std::string_view key) {
    const json* v = TRY(required(inv, key));
    if (!v->is_array()) {
        return err(invalid_args_text(inv.command, key, invalid_type_text(*v, "a sequence")));
    }
    std::vector<std::string> out;
    // One wrong item fails the whole list, so callers never see part of it. An empty array is a
    // valid, empty list.
    for (const json& item : *v) {
        if (!item.is_string()) {
            return err(invalid_args_text(inv.command, key, invalid_type_text(item, "a string")));
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::vector<std::uint8_t>> arg_byte_list(const Invocation& inv, std::string_view key) {
    const json* v = TRY(required(inv, key));
    if (!v->is_array()) {
        return err(invalid_args_text(inv.command, key, invalid_type_text(*v, "a sequence")));
    }
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (const json& item : *v) {
        // The order of the tests picks the error: 256 and -1 fail here but are integers, so they
        // are reported as bad values, while 1.5 or "1" falls through to a type error.
        if (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) {
            out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
        } else if (item.is_number_integer()) {
            return err(invalid_args_text(
                inv.command, key, "invalid value: " + describe_value(item) + ", expected u8"));
        } else {
            return err(invalid_args_text(inv.command, key, invalid_type_text(item, "u8")));
        }
    }
    return out;
}

}  // namespace trellis::plugins
