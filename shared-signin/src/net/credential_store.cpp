#include "shared-signin/src/net/credential_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "shared-signin/src/owned.h"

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

void free_item_list(GList* list) {
    g_list_free_full(list, g_object_unref);
}

using ErrorPtr = Owned<GError, g_error_free>;
using PasswordPtr = Owned<gchar, secret_password_free>;
template <class T>
using ObjectPtr = Owned<T, g_object_unref>;
using AttributesPtr = Owned<GHashTable, g_hash_table_unref>;
using ValuePtr = Owned<SecretValue, secret_value_unref>;
using ItemListPtr = Owned<GList, free_item_list>;

std::string error_text(const GError* error) {
    return std::string("credential store: ") +
           (error != nullptr ? error->message : "unknown error");
}

std::string label_for(const VaultIds& ids) {
    return ids.account + "@" + ids.service + ":" + ids.target;
}

// The collection behind the "default" alias, made when there is none (as libsecret's password
// store does).
Expected<ObjectPtr<SecretCollection>, std::string> default_collection(SecretService* service) {
    GError* raw = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    if (!collection && !raw) {
        collection.reset(
            secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                          SECRET_COLLECTION_CREATE_NONE, nullptr, &raw));
    }
    ErrorPtr error(raw);
    if (!collection || error) return unexpected(error_text(error.get()));
    return collection;
}

// Another item with the three attributes (another program's, or an older one of ours in another
// collection) could be found before ours, so every one but `kept` goes; a locked one is left
// alone, as the store's own clearing call leaves it.
Expected<void, std::string> remove_others(SecretService* service, const VaultIds& ids,
                                          const std::string& kept) {
    AttributesPtr three(secret_attributes_build(signin_schema(), "service", ids.service.c_str(),
                                                "username", ids.account.c_str(), "target",
                                                ids.target.c_str(), nullptr));
    GError* raw = nullptr;
    ItemListPtr found(secret_service_search_sync(service, signin_schema(), three.get(),
                                                 SECRET_SEARCH_ALL, nullptr, &raw));
    if (raw) return unexpected(error_text(ErrorPtr(raw).get()));
    for (GList* l = found.get(); l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (kept == g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)) ||
            secret_item_get_locked(item))
            continue;
        if (!secret_item_delete_sync(item, nullptr, &raw)) {
            return unexpected(error_text(ErrorPtr(raw).get()));
        }
    }
    return {};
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
    GError* raw = nullptr;
    ObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!service) return unexpected(error_text(ErrorPtr(raw).get()));
    auto collection = SIGNIN_TRY(default_collection(service.get()));

    AttributesPtr ours(secret_attributes_build(
        signin_schema(), "service", ids.service.c_str(), "username", ids.account.c_str(), "target",
        ids.target.c_str(), kClientAttribute, kClientName, nullptr));
    ValuePtr value(secret_value_new(secret.c_str(), -1, "text/plain"));
    const std::string label = label_for(ids);
    // Written first, replacing our own item: a failed write leaves the record that is there.
    ObjectPtr<SecretItem> stored(
        secret_item_create_sync(collection.get(), signin_schema(), ours.get(), label.c_str(),
                                value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
    ErrorPtr error(raw);
    if (!stored || error) return unexpected(error_text(error.get()));
    return remove_others(service.get(), ids,
                         g_dbus_proxy_get_object_path(G_DBUS_PROXY(stored.get())));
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
    auto secret = SIGNIN_TRY(vault_load(ids));
    if (!secret) return std::optional<SharedRecord>();
    return parse_shared_record(*secret);
}

}  // namespace telvo::signin
