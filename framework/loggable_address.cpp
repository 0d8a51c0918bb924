/*
 * Cuts an address at its first query or fragment mark; without one, find_first_of gives npos and
 * substr keeps the whole text.
 */
#include "framework/loggable_address.h"

namespace trellis {

std::string loggable_address(std::string_view address) {
    return std::string(address.substr(0, address.find_first_of("?#")));
}

}  // namespace trellis
