// Runs one credential-store call in a separate process, so a test can give it a session bus
// of its own (or none):  signin_vault_probe load|store|delete <service>
// Prints "none", "record <user id>", "ok" or "error <text>"; exits 1 on an error.
#include <cstdio>
#include <string>

#include "shared-signin/src/net/credential_store.h"

using namespace telvo::signin;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: signin_vault_probe load|store|delete <service>\n");
        return 2;
    }
    const std::string op = argv[1];
    const VaultIds ids = vault_ids(argv[2]);
    std::string error;
    if (op == "load") {
        auto loaded = load_shared_record(ids);
        if (loaded) {
            std::printf("%s\n", *loaded ? ("record " + (*loaded)->user_id).c_str() : "none");
            return 0;
        }
        error = loaded.error();
    } else if (op == "store" || op == "delete") {
        auto done =
            op == "store"
                ? vault_store(ids, R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})")
                : vault_delete(ids);
        if (done) {
            std::printf("ok\n");
            return 0;
        }
        error = done.error();
    } else {
        return 2;
    }
    std::printf("error %s\n", error.c_str());
    return 1;
}
