#include "framework/args.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace trellis {

namespace {

using json = nlohmann::json;

std::string float_text(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) {
        return std::to_string(static_cast<long long>(d)) + ".0";
    }
    return json(d).dump();
}

// How the JSON reader names a value that has the wrong type.
std::string unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const json& v, std::string_view expected) {
    return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

// The value under `key`, or none when the payload lacks it; fails for a bytes payload.
Result<const json*> lookup(const Invocation& inv, std::string_view key) {
    if (inv.payload.is_bytes()) {
        return err(invalid_args_text(inv.command, key,
                                     "command " + inv.command + " expected a value for key " +
                                         std::string(key) + " but the IPC call used a bytes payload"));
    }
    const json& body = inv.payload.json();
    if (!body.is_object()) return static_cast<const json*>(nullptr);
    auto it = body.find(key);
    if (it == body.end()) return static_cast<const json*>(nullptr);
    return &*it;
}

template <class T, class Convert>
Result<std::optional<T>> optional_arg(const Invocation& inv, std::string_view key, Convert conv) {
    auto found = lookup(inv, key);
    if (!found) return std::move(found).take_error();
    const json* v = *found;
    if (!v || v->is_null()) return std::optional<T>{};
    auto converted = conv(*v);
    if (!converted) return err(invalid_args_text(inv.command, key, converted.error()));
    return std::optional<T>(*converted);
}

Result<double> to_number(const json& v, std::string_view expected) {
    if (!v.is_number()) return err(invalid_type(v, expected));
    return v.get<double>();
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

Result<std::string_view> arg_text(const Invocation& inv, std::string_view key) {
    auto found = lookup(inv, key);
    if (!found) return std::move(found).take_error();
    const json* v = *found;
    if (!v) {
        return err(invalid_args_text(inv.command, key,
                                     "command " + inv.command + " missing required key " +
                                         std::string(key)));
    }
    if (!v->is_string()) return err(invalid_args_text(inv.command, key, invalid_type(*v, "a string")));
    return std::string_view(v->get_ref<const std::string&>());
}

Result<std::optional<std::string>> arg_optional_text(const Invocation& inv, std::string_view key) {
    return optional_arg<std::string>(inv, key, [](const json& v) -> Result<std::string> {
        if (!v.is_string()) return err(invalid_type(v, "a string"));
        return v.get<std::string>();
    });
}

Result<std::optional<double>> arg_optional_number(const Invocation& inv, std::string_view key) {
    return optional_arg<double>(inv, key, [](const json& v) { return to_number(v, "f64"); });
}

Result<std::optional<float>> arg_optional_f32(const Invocation& inv, std::string_view key) {
    return optional_arg<float>(inv, key, [](const json& v) -> Result<float> {
        auto d = to_number(v, "f32");
        if (!d) return std::move(d).take_error();
        return static_cast<float>(*d);
    });
}

Result<std::optional<std::uint64_t>> arg_optional_u64(const Invocation& inv, std::string_view key) {
    return optional_arg<std::uint64_t>(inv, key, [](const json& v) -> Result<std::uint64_t> {
        if (v.is_number_unsigned()) return v.get<std::uint64_t>();
        if (v.is_number_integer()) {
            if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
            return err("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                       "`, expected u64");
        }
        return err(invalid_type(v, "u64"));
    });
}

Result<WindowHandle> arg_window(const Invocation& inv) {
    if (auto w = inv.app.get_window(inv.window_label)) return *w;
    return err("current webview is not a WebviewWindow");
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
    return "state not managed for field `" + std::string(field) + "` on command `" +
           std::string(command) + "`. You must call `.manage()` before using this command";
}

}  // namespace trellis
