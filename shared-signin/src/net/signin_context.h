#pragma once
// Everything one sign-in operation needs: the credential-store entry, the sign-in directory,
// the lock wait and the web service client.

#include <chrono>
#include <string>

#include "shared-signin/src/net/credential_store.h"
#include "shared-signin/src/net/device_lock.h"
#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/net/signin_options.h"

namespace telvo::signin {

struct SigninContext {
    VaultIds vault;
    std::string dir;
    std::chrono::nanoseconds lock_wait;
    SigninHttpClient http;
};

// The entry of `options.service`, shared_signin_dir(), a 3-second lock wait and
// signin_http_client(options).
SigninContext make_signin_context(const SigninOptions& options);

}  // namespace telvo::signin
