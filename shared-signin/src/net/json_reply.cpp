#include "shared-signin/src/net/json_reply.h"

#include <nlohmann/json.hpp>

namespace telvo::signin {

Expected<nlohmann::json, SigninNetError> read_json_reply(const HttpReply& reply) {
    if (reply.status == 401 || reply.status == 403) return unexpected(SigninNetError::Refused);
    if (reply.status < 200 || reply.status > 299) return unexpected(SigninNetError::Unavailable);
    if (!reply.body) return unexpected(SigninNetError::BadReply);
    nlohmann::json value = nlohmann::json::parse(*reply.body, nullptr, false);
    if (value.is_discarded()) return unexpected(SigninNetError::BadReply);
    return value;
}

}  // namespace telvo::signin
