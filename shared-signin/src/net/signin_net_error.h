#pragma once

namespace telvo::signin {

// Numbered as the platform's applications number them.
enum class SigninNetError : int {
    Refused = 0,      // status 401 or 403
    Unavailable = 1,  // the request failed, or any other status outside 200 to 299
    BadReply = 2,     // a body that cannot be read or is not JSON, or a missing or short field
};

}  // namespace telvo::signin
