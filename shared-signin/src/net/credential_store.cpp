#include "shared-signin/src/net/credential_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace telvo::signin {

namespace {

constexpr const char* kClientAttribute = "application";
constexpr const char* kClientName = "telvo-desktop-signin";

// Matching ignores the schema name, so items stored by other programs under another schema
// (or none) are found by the attributes alone.
const SecretSchema* signin_schema() {
    static const SecretSchema schema = {
        "org.telvo.desktop.SharedSignin",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {kClientAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

std::string error_text(const GError* error) {
    return std::string("credential store: ") +
           (error != nullptr ? error->message : "unknown error");
}

std::string label_for(const VaultIds& ids) {
    return ids.account + "@" + ids.service + ":" + ids.target;
}

}  // namespace

VaultIds vault_ids(std::string service) {
    VaultIds ids;
    ids.service = std::move(service);
    return ids;
}

Expected<std::optional<std::string>, std::string> vault_load(const VaultIds& ids) {
    GError* raw = nullptr;
    PasswordPtr secret(secret_password_lookup_sync(
        signin_schema(), nullptr, &raw, "service", ids.service.c_str(), "username",
        ids.account.c_str(), "target", ids.target.c_str(), nullptr));
    ErrorPtr error(raw);
    if (error) return unexpected(error_text(error.get()));
    if (!secret) return std::optional<std::string>();
    return std::optional<std::string>(std::string(secret.get()));
}

Expected<void, std::string> vault_store(const VaultIds& ids, const std::string& secret) {
    // Another program's item with the same three attributes would otherwise stay beside ours
    // and could be found first, so the entry is cleared before it is written.
    if (auto cleared = vault_delete(ids); !cleared) return cleared;
    GError* raw = nullptr;
    const std::string label = label_for(ids);
    gboolean stored = secret_password_store_sync(
        signin_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &raw,
        "service", ids.service.c_str(), "username", ids.account.c_str(), "target",
        ids.target.c_str(), kClientAttribute, kClientName, nullptr);
    ErrorPtr error(raw);
    if (!stored || error) return unexpected(error_text(error.get()));
    return {};
}

Expected<void, std::string> vault_delete(const VaultIds& ids) {
    GError* raw = nullptr;
    secret_password_clear_sync(signin_schema(), nullptr, &raw, "service", ids.service.c_str(),
                               "username", ids.account.c_str(), "target", ids.target.c_str(),
                               nullptr);
    ErrorPtr error(raw);
    if (error) return unexpected(error_text(error.get()));
    return {};
}

Expected<std::optional<SharedRecord>, std::string> load_shared_record(const VaultIds& ids) {
    auto secret = vault_load(ids);
    if (!secret) return unexpected(secret.error());
    if (!*secret) return std::optional<SharedRecord>();
    return parse_shared_record(**secret);
}

}  // namespace telvo::signin
