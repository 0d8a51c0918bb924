#include "shared-signin/src/url/handoff_url.h"

#include "shared-signin/src/url/percent_encode.h"

namespace telvo::signin {

std::string session_handoff_url(std::string_view base, std::string_view ticket,
                                std::string_view next) {
    std::string url(base);
    url += "/api/sso/session?ticket=";
    url += percent_encode_component(ticket);
    url += "&next=";
    url += percent_encode_component(next);
    return url;
}

}  // namespace telvo::signin
