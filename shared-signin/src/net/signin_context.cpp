#include "shared-signin/src/net/signin_context.h"

#include "shared-signin/src/net/signin_dir.h"

namespace telvo::signin {

SigninContext make_signin_context(const SigninOptions& options) {
    return SigninContext{vault_ids(options.service), shared_signin_dir(), kDeviceLockWait,
                         signin_http_client(options)};
}

}  // namespace telvo::signin
