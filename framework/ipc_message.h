#pragma once
// Reading one page call as the web process sent it: the command name and the arguments arrive
// whole, as the page wrote them, or the call is refused.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "framework/invocation.h"
#include "framework/result.h"

namespace trellis {

// Deeper arguments are refused before anything recurses over them.
inline constexpr std::size_t max_payload_depth = 512;

struct PageCall {
    std::string command;
    Payload payload;
};

// `command_json` is the JSON text of the name; `payload` the JSON text of the arguments, or the
// raw bytes when `is_bytes`. With an `owner` that keeps `payload` alive, one plain string member
// is read in place.
Result<PageCall> read_page_call(std::string_view command_json, bool is_bytes,
                                std::string_view payload,
                                std::shared_ptr<const void> owner = nullptr);

// A JSON text from a page: a lone UTF-16 surrogate escape reads as U+FFFD, as the engine's own
// text encoding does; nesting deeper than max_payload_depth is refused.
Result<nlohmann::json> read_page_json(std::string_view text);

}  // namespace trellis
