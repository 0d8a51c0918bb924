#pragma once
// The shared sign-in library: everything the shell calls.

#include "shared-signin/src/expected.h"
#include "shared-signin/src/net/credential_store.h"
#include "shared-signin/src/net/device_lock.h"
#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/net/shared_record.h"
#include "shared-signin/src/net/signin_calls.h"
#include "shared-signin/src/net/signin_context.h"
#include "shared-signin/src/net/signin_dir.h"
#include "shared-signin/src/net/signin_enabled.h"
#include "shared-signin/src/net/signin_net_error.h"
#include "shared-signin/src/net/signin_options.h"
#include "shared-signin/src/net/signout_marker.h"
#include "shared-signin/src/net/white_space.h"
#include "shared-signin/src/url/handoff_url.h"
#include "shared-signin/src/url/next_path.h"
#include "shared-signin/src/url/percent_encode.h"
