#include "shared-signin/src/net/http_client.h"

#include <curl/curl.h>

#include <mutex>

#include "shared-signin/src/owned.h"

namespace telvo::signin {

namespace {

constexpr std::chrono::milliseconds kFallbackTotalTimeout{30000};

using EasyPtr = Owned<CURL, curl_easy_cleanup>;
using ListPtr = Owned<curl_slist, curl_slist_free_all>;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_2xx(long status) {
    return status >= 200 && status <= 299;
}

struct Transfer {
    CURL* easy = nullptr;
    long status = 0;
    bool has_status = false;
    std::string body;
};

// Notes the final status when the headers end; for anything but 2xx the transfer stops there,
// so a refusal's body is never read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) {  // 1xx replies come before the final one
            t->status = code;
            t->has_status = true;
            if (!is_2xx(code)) return 0;
        }
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->has_status || !is_2xx(t->status)) return 0;
    t->body.append(data, size * count);
    return size * count;
}

bool append_header(ListPtr& list, const std::string& header) {
    curl_slist* grown = curl_slist_append(list.get(), header.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

}  // namespace

bool is_header_value(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

SigninHttpClient::SigninHttpClient(std::string base, std::string extra_ca_file, HttpSettings http,
                                   bool fallback)
    : m_base(std::move(base)),
      m_extra_ca_file(std::move(extra_ca_file)),
      m_http(std::move(http)),
      m_fallback(fallback) {}

SigninHttpClient signin_http_client(const SigninOptions& options) {
    init_curl_once();
    const HttpSettings& wanted = options.http;
    bool buildable = !wanted.user_agent.empty() && is_header_value(wanted.user_agent) &&
                     wanted.connect_timeout.count() > 0 && wanted.total_timeout.count() > 0;
    if (buildable) {
        return SigninHttpClient(options.api_base, options.extra_ca_file, wanted, false);
    }
    HttpSettings defaults;
    defaults.user_agent.clear();
    defaults.connect_timeout = std::chrono::milliseconds(0);  // libcurl's own
    defaults.total_timeout = kFallbackTotalTimeout;
    defaults.system_ca_dir = wanted.system_ca_dir;
    return SigninHttpClient(options.api_base, options.extra_ca_file, defaults, true);
}

Expected<HttpReply, std::string> SigninHttpClient::post_json(
    std::string_view path, const std::string& json_body,
    std::optional<std::string_view> bearer) const {
    if (bearer && !is_header_value(*bearer)) {
        return unexpected(std::string("the access token is not a valid header value"));
    }
    init_curl_once();
    EasyPtr easy(curl_easy_init());
    if (!easy) return unexpected(std::string("cannot start an HTTP request"));
    ListPtr headers;
    if (!append_header(headers, "Content-Type: application/json") ||
        !append_header(headers, "Expect:") ||
        (bearer && !append_header(headers, "Authorization: Bearer " + std::string(*bearer)))) {
        return unexpected(std::string("cannot build the HTTP request"));
    }
    const std::string url = m_base + std::string(path);
    Transfer transfer;
    transfer.easy = easy.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, json_body.data());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (!m_http.user_agent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, m_http.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(m_http.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(m_http.total_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_extra_ca_file.empty()) {
        // CAINFO replaces the system bundle; the system directory keeps its CAs trusted too.
        curl_easy_setopt(e, CURLOPT_CAINFO, m_extra_ca_file.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, m_http.system_ca_dir.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(e);
    if (transfer.has_status) {
        HttpReply reply{transfer.status, std::nullopt};
        if (is_2xx(transfer.status) && result == CURLE_OK) reply.body = std::move(transfer.body);
        return reply;
    }
    std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    if (result == CURLE_OK) text = "no HTTP status in the reply";
    return unexpected("POST " + url + ": " + text);
}

}  // namespace telvo::signin
