/*
 * Reads named arguments out of a command's payload and words the failures in one common form. A
 * single lookup separates a value, no value and an unusable payload, and the typed readers build
 * on it. Optional readers pass the value to a converter whose short error is wrapped with the
 * command and key, while the required text reader turns a missing value into an error. Results
 * that are views or pointers refer into the invocation and must not outlive it.
 */
#include "framework/args.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace trellis {

namespace {

using json = nlohmann::json;

// Whole numbers keep a decimal part so that they read as floating point: 5 gives 5.0 and 2.5 stays
// 2.5. The 1e16 limit keeps the cast within long long; larger values use the JSON writer's form.
std::string float_text(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) {
        return std::to_string(static_cast<long long>(d)) + ".0";
    }
    return json(d).dump();
}

// No value yields an empty optional, but a value of the wrong type is an error and is never
// treated as absent.
template <class T, class Convert>
Result<std::optional<T>> optional_arg(const Invocation& inv, std::string_view key, Convert conv) {
    const json* v = TRY(arg_value(inv, key));
    if (!v) return std::optional<T>{};
    auto converted = conv(*v);
    if (!converted) return err(invalid_args_text(inv.command, key, converted.error()));
    return std::optional<T>(*converted);
}

Result<double> to_number(const json& v, std::string_view expected) {
    // Integers pass as well, so 3 becomes 3.0, while the string "3" is refused.
    if (!v.is_number()) return err(invalid_type_text(v, expected));
    return v.get<double>();
}

}  // namespace

std::string describe_value(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + float_text(v.get<double>()) + "`";
        case json::value_t::string:
            // The JSON writer adds the quotes and escapes; the replace handler keeps invalid UTF-8
            // from throwing while an error is being worded.
            return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type_text(const json& v, std::string_view expected) {
    return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

// For command save and key path the detail reads: command save missing required key path.
std::string missing_key_text(const Invocation& inv, std::string_view key) {
    return invalid_args_text(
        inv.command, key, "command " + inv.command + " missing required key " + std::string(key));
}

Result<const json*> arg_value(const Invocation& inv, std::string_view key) {
    if (inv.payload.is_bytes()) {
        return err(invalid_args_text(inv.command, key,
                                     "command " + inv.command + " expected a value for key " +
                                         std::string(key) +
                                         " but the IPC call used a bytes payload"));
    }
    const json& body = inv.payload.json();
    if (!body.is_object()) return static_cast<const json*>(nullptr);
    auto it = body.find(key);
    // A null member is reported like an absent one, so a caller that must tell them apart has to
    // look at the body again.
    if (it == body.end() || it->is_null()) return static_cast<const json*>(nullptr);
    return &*it;
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

Result<std::string_view> arg_text(const Invocation& inv, std::string_view key) {
    // If the payload offers this key as its text member, the value is returned directly and the
    // JSON body is not consulted.
    if (const auto* member = inv.payload.text_member(); member && member->key == key) {
        return member->value;
    }
    const json* v = TRY(arg_value(inv, key));
    if (!v) {
        // Present but null is the wrong type, not a missing key.
        const json& body = inv.payload.json();
        // The lookup gave no value for both cases, so the body decides: {"path":null} reports
        // invalid type: null, while {} reports the missing key.
        if (body.is_object() && body.contains(key)) {
            return err(invalid_args_text(inv.command, key, invalid_type_text(nullptr, "a string")));
        }
        return err(missing_key_text(inv, key));
    }
    if (!v->is_string()) {
        return err(invalid_args_text(inv.command, key, invalid_type_text(*v, "a string")));
    }
    // get_ref yields the string held in the payload; get would return a temporary copy and leave
    // the view dangling.
    return std::string_view(v->get_ref<const std::string&>());
}

Result<std::optional<std::string>> arg_optional_text(const Invocation& inv, std::string_view key) {
    return optional_arg<std::string>(inv, key, [](const json& v) -> Result<std::string> {
        if (!v.is_string()) return err(invalid_type_text(v, "a string"));
        return v.get<std::string>();
    });
}

Result<std::optional<double>> arg_optional_number(const Invocation& inv, std::string_view key) {
    return optional_arg<double>(inv, key, [](const json& v) { return to_number(v, "f64"); });
}

Result<std::optional<float>> arg_optional_f32(const Invocation& inv, std::string_view key) {
    return optional_arg<float>(inv, key, [](const json& v) -> Result<float> {
        // The value is read as a double and then rounded to float, so 0.1 comes back as the
        // nearest float.
        return static_cast<float>(TRY(to_number(v, "f32")));
    });
}

Result<std::optional<std::uint64_t>> arg_optional_u64(const Invocation& inv, std::string_view key) {
    return optional_arg<std::uint64_t>(inv, key, [](const json& v) -> Result<std::uint64_t> {
        // Tested first because is_number_integer is also true for unsigned values, and reading one
        // above the signed 64-bit maximum as int64 would change it.
        if (v.is_number_unsigned()) return v.get<std::uint64_t>();
        if (v.is_number_integer()) {
            // A signed value is accepted from zero up. -3 gives an invalid value error, whereas
            // 2.0 falls through to the type error, even though it is whole.
            if (v.get<std::int64_t>() >= 0)
                return static_cast<std::uint64_t>(v.get<std::int64_t>());
            return err("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                       "`, expected u64");
        }
        return err(invalid_type_text(v, "u64"));
    });
}

Result<WindowHandle> arg_window(const Invocation& inv) {
    // The window is looked up by label on each call, so one closed since the command was sent
    // gives the error below.
    if (auto w = inv.app.get_window(inv.window_label)) return *w;
    return err("current webview is not a WebviewWindow");
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
    return "state not managed for field `" + std::string(field) + "` on command `" +
           std::string(command) + "`. You must call `.manage()` before using this command";
}

}  // namespace trellis
