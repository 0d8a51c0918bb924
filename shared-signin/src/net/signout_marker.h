#pragma once
// The sign-out marker "signed-out-at": its rising stamp (Unix milliseconds) tells every
// application of the platform that a sign-out everywhere happened.

#include <cstdint>
#include <optional>
#include <string>

namespace telvo::signin {

// The wall clock as Unix milliseconds; 0 before the epoch.
std::int64_t now_millis();

// The marker's stamp; 0 when it is missing or unreadable.
std::int64_t read_signed_out_at(const std::string& dir);

// Writes a stamp above both the clock and the current marker. Call under the device lock.
// Returns the stamp written, or nothing when it could not be written (callers may ignore it).
std::optional<std::int64_t> write_signed_out_marker(const std::string& dir);

}  // namespace telvo::signin
