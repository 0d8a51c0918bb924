#pragma once
// What a log line may show of an address: a query or fragment can carry a ticket, a token or an
// authorization code, so both are left out.

#include <string>
#include <string_view>

namespace trellis {

// `address` up to its first "?" or "#"; a text without either comes back as it is.
std::string loggable_address(std::string_view address);

}  // namespace trellis
