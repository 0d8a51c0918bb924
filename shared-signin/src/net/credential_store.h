#pragma once
// The credential-store entry (Secret Service) that holds the shared session record.

#include <optional>
#include <string>

#include "shared-signin/src/expected.h"
#include "shared-signin/src/net/shared_record.h"

namespace telvo::signin {

// The entry is found by these three attributes, whichever program stored it.
struct VaultIds {
    std::string service;  // the platform's desktop sign-in service identifier
    std::string account = "shared";
    std::string target = "default";
};

VaultIds vault_ids(std::string service);

// The entry's secret text, or nothing when there is no entry; an error text when the store
// cannot be reached or answers with an error.
Expected<std::optional<std::string>, std::string> vault_load(const VaultIds& ids);

// Sets the entry's secret, replacing the one there (whoever stored it); a failed write leaves
// the one there.
Expected<void, std::string> vault_store(const VaultIds& ids, const std::string& secret);

// Removes the entry; a missing entry is success.
Expected<void, std::string> vault_delete(const VaultIds& ids);

// The stored record; nothing when there is no entry or its text is not a valid record.
Expected<std::optional<SharedRecord>, std::string> load_shared_record(const VaultIds& ids);

}  // namespace telvo::signin
