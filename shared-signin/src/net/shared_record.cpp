#include "shared-signin/src/net/shared_record.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "shared-signin/src/net/signout_marker.h"

namespace telvo::signin {

namespace {

using nlohmann::json;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Allowed>
bool all_of_length(std::string_view text, std::size_t min, std::size_t max, Allowed&& allowed) {
    if (text.size() < min || text.size() > max) return false;
    for (char c : text) {
        if (!allowed(c)) return false;
    }
    return true;
}

// Parses JSON text, refusing a key that appears twice in one object.
std::optional<json> parse_without_duplicates(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    json::parser_callback_t note_keys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second) {
                    duplicate = true;
                }
                break;
            default:
                break;
        }
        return true;
    };
    json value = json::parse(text.begin(), text.end(), note_keys, false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

std::optional<std::uint8_t> as_version(const json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > 255) return std::nullopt;
        return static_cast<std::uint8_t>(u);
    }
    auto i = j.get<std::int64_t>();
    if (i < 0 || i > 255) return std::nullopt;
    return static_cast<std::uint8_t>(i);
}

std::optional<std::int64_t> as_stamp(const json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    return j.get<std::int64_t>();
}

std::optional<SharedRecord> from_fields(const json& v, const json& user_id,
                                        const json& refresh_token, const json* updated_at) {
    auto version = as_version(v);
    if (!version || !user_id.is_string() || !refresh_token.is_string()) return std::nullopt;
    SharedRecord record;
    record.v = *version;
    record.user_id = user_id.get<std::string>();
    record.refresh_token = refresh_token.get<std::string>();
    if (updated_at != nullptr) {
        auto stamp = as_stamp(*updated_at);
        if (!stamp) return std::nullopt;
        record.updated_at = *stamp;
    }
    return record;
}

std::optional<SharedRecord> from_object(const json& j) {
    auto field = [&](const char* key) -> const json* {
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    const json* v = field("v");
    const json* user_id = field("user_id");
    const json* refresh_token = field("refresh_token");
    if (v == nullptr || user_id == nullptr || refresh_token == nullptr) return std::nullopt;
    return from_fields(*v, *user_id, *refresh_token, field("updated_at"));
}

std::optional<SharedRecord> from_array(const json& j) {
    if (j.size() != 3 && j.size() != 4) return std::nullopt;
    return from_fields(j[0], j[1], j[2], j.size() == 4 ? &j[3] : nullptr);
}

}  // namespace

bool is_user_id_text(std::string_view text) {
    return all_of_length(text, 1, 64,
                         [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
}

bool is_token_text(std::string_view text) {
    return all_of_length(text, 16, 4096, [](char c) {
        return is_ascii_alnum(c) || std::string_view("+-./=_~").find(c) != std::string_view::npos;
    });
}

bool is_valid_shared_record(const SharedRecord& record) {
    return record.v == 1 && is_user_id_text(record.user_id) && is_token_text(record.refresh_token);
}

std::optional<SharedRecord> new_shared_record(std::string user_id, std::string refresh_token) {
    SharedRecord record{1, std::move(user_id), std::move(refresh_token), now_millis()};
    if (!is_valid_shared_record(record)) return std::nullopt;
    return record;
}

std::string shared_record_to_json(const SharedRecord& record) {
    nlohmann::ordered_json j;
    j["v"] = record.v;
    j["user_id"] = record.user_id;
    j["refresh_token"] = record.refresh_token;
    j["updated_at"] = record.updated_at;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // The parser skips a leading byte-order mark; the platform's other readers take none.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto parsed = parse_without_duplicates(text);
    if (!parsed) return std::nullopt;
    std::optional<SharedRecord> record;
    if (parsed->is_object()) record = from_object(*parsed);
    if (parsed->is_array()) record = from_array(*parsed);
    if (!record || !is_valid_shared_record(*record)) return std::nullopt;
    return record;
}

}  // namespace telvo::signin
