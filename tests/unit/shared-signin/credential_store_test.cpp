#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shared-signin/src/net/credential_store.h"
#include "support/child_process.h"
#include "support/private_session.h"
#include "support/temp_dir.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace telvo::signin {
namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

const std::string kService = "example.telvo.test.desktop.signin";
const std::string kProbe = SIGNIN_VAULT_PROBE;

std::string record_json(const std::string& user) {
    return R"({"v":1,"user_id":")" + user + R"(","refresh_token":"abcdefghijklmnop"})";
}

struct ListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct HashFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct CharFree {
    void operator()(gchar* s) const { g_free(s); }
};

// What another program sees: every item with the three attributes, whatever its schema.
struct SeenItem {
    std::string label;
    std::string application;
    std::string schema;
};

std::vector<SeenItem> items_with_the_three_attributes(const VaultIds& ids) {
    static const SecretSchema any = {
        "org.example.Any",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    GError* error = nullptr;
    std::unique_ptr<GList, ListFree> found(secret_password_search_sync(
        &any, SECRET_SEARCH_ALL, nullptr, &error, "service", ids.service.c_str(), "username",
        ids.account.c_str(), "target", ids.target.c_str(), nullptr));
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    std::vector<SeenItem> items;
    for (GList* l = found.get(); l != nullptr; l = l->next) {
        auto* item = static_cast<SecretRetrievable*>(l->data);
        std::unique_ptr<gchar, CharFree> label(secret_retrievable_get_label(item));
        std::unique_ptr<GHashTable, HashFree> attributes(secret_retrievable_get_attributes(item));
        auto attribute = [&](const char* name) {
            auto* v = static_cast<const char*>(g_hash_table_lookup(attributes.get(), name));
            return std::string(v ? v : "");
        };
        items.push_back(
            {label ? label.get() : "", attribute("application"), attribute("xdg:schema")});
    }
    return items;
}

// How another program of the platform might have stored the entry.
void store_as_another_program(const std::string& schema_name, const std::string& secret,
                              const VaultIds& ids,
                              const char* collection = SECRET_COLLECTION_DEFAULT) {
    const SecretSchema other = {
        schema_name.c_str(),
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&other, collection, "theirs", secret.c_str(), nullptr,
                                           &error, "service", ids.service.c_str(), "username",
                                           ids.account.c_str(), "target", ids.target.c_str(),
                                           "application", "other-app", nullptr))
        << (error ? error->message : "");
}

void store_with_secret_tool(const std::string& secret, const std::string& service,
                            const std::string& username = "shared",
                            const std::string& target = "default") {
    ChildProcess tool({"secret-tool", "store", "--label", "x", "service", service, "username",
                       username, "target", target},
                      {}, secret);
    ASSERT_EQ(tool.wait_for_exit(20s), 0) << tool.stderr_text();
}

class SigninVault : public ::testing::Test {
  protected:
    testsupport::PrivateSession m_session;
    const VaultIds m_ids = vault_ids(kService);
};

TEST_F(SigninVault, StoresLoadsReplacesAndDeletesOneEntry) {
    auto empty = load_shared_record(m_ids);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_FALSE(*empty);

    ASSERT_TRUE(vault_store(m_ids, record_json("first")));
    auto first = load_shared_record(m_ids);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->user_id, "first");

    ASSERT_TRUE(vault_store(m_ids, record_json("second")));
    auto second = load_shared_record(m_ids);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->user_id, "second");

    auto items = items_with_the_three_attributes(m_ids);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "shared@" + kService + ":default");
    EXPECT_EQ(items[0].application, "telvo-desktop-signin");

    ASSERT_TRUE(vault_delete(m_ids));
    auto gone = load_shared_record(m_ids);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_TRUE(vault_delete(m_ids)) << "deleting a missing entry is success";
}

TEST_F(SigninVault, TheSecretIsPlainText) {
    ASSERT_TRUE(vault_store(m_ids, record_json("u1")));
    ChildProcess tool(
        {"secret-tool", "lookup", "service", kService, "username", "shared", "target", "default"});
    ASSERT_EQ(tool.wait_for_exit(20s), 0) << tool.stderr_text();
    EXPECT_EQ(tool.stdout_text(), record_json("u1"));
}

TEST_F(SigninVault, AnEntryStoredByAnotherProgramIsFoundAndReplaced) {
    struct Case {
        const char* name;
        bool with_secret_tool;
        std::string schema;
    };
    const std::vector<Case> cases = {
        {"secret-tool, no schema", true, ""},
        {"another schema name", false, "com.example.OtherApp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.with_secret_tool) {
            store_with_secret_tool(record_json("theirs"), kService);
        } else {
            store_as_another_program(c.schema, record_json("theirs"), m_ids);
        }
        auto found = load_shared_record(m_ids);
        ASSERT_TRUE(found && *found);
        EXPECT_EQ((*found)->user_id, "theirs");

        ASSERT_TRUE(vault_store(m_ids, record_json("ours")));
        auto items = items_with_the_three_attributes(m_ids);
        ASSERT_EQ(items.size(), 1u) << "the other program's item must not stay beside ours";
        EXPECT_EQ(items[0].application, "telvo-desktop-signin");
        auto replaced = load_shared_record(m_ids);
        ASSERT_TRUE(replaced && *replaced);
        EXPECT_EQ((*replaced)->user_id, "ours");

        store_as_another_program("com.example.Again", record_json("theirs"), m_ids);
        ASSERT_TRUE(vault_delete(m_ids));
        EXPECT_TRUE(items_with_the_three_attributes(m_ids).empty());
    }
}

TEST_F(SigninVault, OnlyAllThreeAttributesMatch) {
    store_with_secret_tool(record_json("a"), "other.service");
    store_with_secret_tool(record_json("b"), kService, "someone");
    store_with_secret_tool(record_json("c"), kService, "shared", "elsewhere");
    auto found = load_shared_record(m_ids);
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    ASSERT_TRUE(vault_delete(m_ids));
    ChildProcess tool({"secret-tool", "lookup", "service", "other.service", "username", "shared",
                       "target", "default"});
    ASSERT_EQ(tool.wait_for_exit(20s), 0) << "deleting ours left the others";
}

TEST_F(SigninVault, ASecretThatIsNoRecordReadsAsNoRecord) {
    ASSERT_TRUE(vault_store(m_ids, "not a record"));
    auto text = vault_load(m_ids);
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, "not a record");
    auto loaded = load_shared_record(m_ids);
    ASSERT_TRUE(loaded) << "an unreadable record is no record, not an error";
    EXPECT_FALSE(*loaded);
}

// A keyring that cannot show its unlock prompt (no display): its locked default collection
// refuses every write, while the always-unlocked session collection can still be read.
class SigninVaultLocked : public ::testing::Test {
  protected:
    struct NoDisplay {
        NoDisplay() {
            env.set("DISPLAY", std::nullopt);
            env.set("WAYLAND_DISPLAY", std::nullopt);
        }
        signin_test::ScopedEnv env;
    };

    void lock_default_collection() {
        GError* error = nullptr;
        std::unique_ptr<SecretService, ObjectFree> service(
            secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
        ASSERT_TRUE(service) << (error ? error->message : "no service");
        std::unique_ptr<SecretCollection, ObjectFree> collection(secret_collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
        GList objects{collection.get(), nullptr, nullptr};
        EXPECT_EQ(secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, &error), 1)
            << (error ? error->message : "");
        if (error) g_error_free(error);
    }

    NoDisplay m_no_display;  // before the session: its bus and keyring inherit the environment
    testsupport::PrivateSession m_session;
    const VaultIds m_ids = vault_ids(kService);
};

TEST_F(SigninVaultLocked, AFailedWriteKeepsTheRecordThatIsThere) {
    store_as_another_program("com.example.OtherApp", record_json("theirs"), m_ids,
                             SECRET_COLLECTION_SESSION);
    lock_default_collection();
    auto before = load_shared_record(m_ids);
    ASSERT_TRUE(before && *before) << "the session collection stays readable";

    auto stored = vault_store(m_ids, record_json("ours"));
    ASSERT_FALSE(stored) << "a locked collection takes no item";
    EXPECT_TRUE(stored.error().starts_with("credential store: ")) << stored.error();
    auto kept = load_shared_record(m_ids);
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_TRUE(*kept) << "the record every application relies on is gone";
    EXPECT_EQ((*kept)->user_id, "theirs");
}

// Each call runs in a child process that has only the given bus.
void expect_every_call_fails(const std::string& bus_address) {
    for (const char* op : {"load", "store", "delete"}) {
        SCOPED_TRACE(op);
        ChildProcess probe({kProbe, op, kService},
                           {{"DBUS_SESSION_BUS_ADDRESS", bus_address}, {"DISPLAY", std::nullopt}});
        auto code = probe.wait_for_exit(15s);
        ASSERT_TRUE(code) << "the call hangs";
        EXPECT_EQ(*code, 1) << probe.stdout_text() << probe.stderr_text();
        EXPECT_TRUE(probe.stdout_text().starts_with("error ")) << probe.stdout_text();
        EXPECT_GT(probe.stdout_text().size(), std::string("error \n").size());
    }
}

TEST(SigninVaultUnreachable, NoSessionBusGivesAnErrorText) {
    TempDir tmp;
    expect_every_call_fails("unix:path=" + tmp.file("no-bus-here"));
}

TEST(SigninVaultUnreachable, ABusWithoutSecretServiceGivesAnErrorText) {
    TempDir tmp;
    const std::string config = tmp.file("bus.conf");
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        << tmp.file("bus") << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    ChildProcess bus(
        {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.wait_for_stdout("\n", 20s)) << bus.stderr_text();
    std::string address = bus.stdout_text();
    address.erase(address.find('\n'));
    expect_every_call_fails(address);
}

}  // namespace
}  // namespace telvo::signin
