// The program's entry: context, command-line sign-in flags, web engine environment, start
// address and title, then the application and its event loop.

#include <glib.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "config/settings.h"
#include "framework/app.h"
#include "framework/plugins/plugins.h"
#include "framework/process.h"
#include "src/app/dispatcher.h"
#include "src/app/setup.h"
#include "src/signin/signin_flow.h"
#include "src/startup/startup_rules.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

// The context is built on a thread of its own with a fixed 8 MiB stack, as the platform's other
// shells build theirs: the builder gets a large stack whatever limit the main thread was started
// with. The main thread waits for it.
trellis::AppContext build_context_on_large_stack() {
    struct Job {
        std::optional<trellis::AppContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            static_cast<Job*>(data)->context.emplace(
                telvo::build_app_context(telvo::embedded_assets()));
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

void set_default_env(const char* name) {
    if (!std::getenv(name)) setenv(name, "1", 0);
}

}  // namespace

int main(int argc, char** argv) {
    trellis::survive_file_size_limit();
#ifdef TELVO_TESTBED
    telvo::install_settings(telvo::testbed_settings());
#else
    telvo::install_settings(telvo::builtin_settings());
#endif
    trellis::AppContext context = build_context_on_large_stack();

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        if (!g_utf8_validate(argv[i], -1, nullptr))
            fatal("a command-line argument is not valid UTF-8");
        args.emplace_back(argv[i]);
    }
    if (auto code = telvo::signin::answer_signin_flags(args)) return *code;

    set_default_env("WEBKIT_DISABLE_DMABUF_RENDERER");
    set_default_env("WEBKIT_DISABLE_COMPOSITING_MODE");

    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    telvo::SetupCapture capture{telvo::window_title(telvo::LocaleEnv::from_environment()),
                                telvo::select_start_address(rest, telvo::default_panel_address())};

    trellis::Builder builder;
    builder.invoke_handler(telvo::dispatch_command).setup([capture](trellis::App& app) {
        return telvo::setup_app(app, capture);
    });
    for (auto& [name, handler] : trellis::plugins::builtin_command_sets()) {
        builder.plugin(name, std::move(handler));
    }
    const auto& s = telvo::settings();
    builder.trust_certificate_file(s.ca_file).mock_capture_devices(s.mock_capture_devices);

    auto app = builder.build(std::move(context));
    if (!app) fatal("error while running telvo desktop shell: " + app.error());
    return app->run();
}
