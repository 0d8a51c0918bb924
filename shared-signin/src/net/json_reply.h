#pragma once

#include <nlohmann/json_fwd.hpp>

#include "shared-signin/src/expected.h"
#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/net/signin_net_error.h"

namespace telvo::signin {

// 401 or 403: Refused (the body is never read); 200 to 299: the body parsed as JSON, else
// BadReply; any other status: Unavailable.
Expected<nlohmann::json, SigninNetError> read_json_reply(const HttpReply& reply);

}  // namespace telvo::signin
