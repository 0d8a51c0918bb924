#pragma once
// The shared session record: the one sign-in that the platform's desktop applications share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::signin {

struct SharedRecord {
    std::uint8_t v = 1;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;  // Unix milliseconds
};

// 1 to 64 bytes of ASCII letters, digits, "_" and "-".
bool is_user_id_text(std::string_view text);
// 16 to 4096 bytes of ASCII letters, digits and "+-./=_~".
bool is_token_text(std::string_view text);
bool is_valid_shared_record(const SharedRecord& record);

// A record stamped now, or nothing when it does not validate.
std::optional<SharedRecord> new_shared_record(std::string user_id, std::string refresh_token);

// Compact JSON, keys in the order v, user_id, refresh_token, updated_at.
std::string shared_record_to_json(const SharedRecord& record);

// The stored form as an object or as an array of the four values; anything unreadable, a
// duplicate key, trailing text or a record that does not validate gives nothing.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace telvo::signin
