#pragma once
// The chunk decoder of downloads: standard alphabet, lenient about padding and blanks.

#include <string>
#include <string_view>

#include "framework/result.h"

namespace telvo {

// Tab, line feed, carriage return and space are skipped; the first "=" ends the text; any other
// byte outside the alphabet is the error "bad base64". Leftover bits at the end are dropped.
trellis::Result<std::string> decode_base64(std::string_view text);
// The same into `out`, whose room is reused: a download decodes megabytes per chunk.
trellis::Status decode_base64_into(std::string_view text, std::string& out);

}  // namespace telvo
