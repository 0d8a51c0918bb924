// The framework on its own, in this process: a window on the application's local page, served
// from the embedded assets, whose page calls a command through the local grant.

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/app_context.h"
#include "config/settings.h"
#include "framework/app.h"
#include "framework/args.h"
#include "support/xvfb_display.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LocalPage, PlaceholderIsServedFromTheEmbeddedAssetsAndMayCall) {
    testsupport::XvfbDisplay display;
    // The window opens inside this test process, so the display goes into its own environment,
    // overwriting any inherited value, before the application is built.
    setenv("DISPLAY", display.display().c_str(), 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    telvo::install_settings(telvo::builtin_settings());
    trellis::AppContext context = telvo::build_app_context(telvo::embedded_assets());
    // A command of this test, granted like the program's own commands.
    context.grants.allowed["report"] = context.grants.allowed.at("tts_available");

    std::string page, url;
    trellis::Builder builder;
    builder.invoke_handler([&](trellis::Invocation& inv) {
        // Returning false declines any other command, so page and url change only when the page
        // reports.
        if (inv.command != "report") return false;
        page = std::string(*trellis::arg_text(inv, "page"));
        url = inv.page_url;
        inv.responder.resolve_null();
        // Ending the application from inside the handler is what lets run() below return, with
        // this 0 as its result.
        inv.app.exit(0);
        return true;
    });
    builder.setup([](trellis::App& app) -> trellis::Status {
        trellis::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.local = true;
        // The page fetches its own address again and reports that text, because a serialised DOM
        // could differ from the bytes that were served.
        options.init_scripts.push_back(
            "addEventListener('DOMContentLoaded', function () {"
            " fetch(location.href).then(function (r) { return r.text(); }).then(function (t) {"
            "  window.__SHELL__.core.invoke('report', {page: t}); }); });");
        TRY(app.create_window(std::move(options)));
        return {};
    });
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    // If the page never reports, run() would block for good; after 60 seconds the abort ends the
    // whole process instead.
    guint guard = g_timeout_add_seconds(
        60, [](gpointer) -> gboolean { std::abort(); }, nullptr);
    EXPECT_EQ(app->run(), 0);
    // Left in place, the timer could still abort a later main loop in this process.
    g_source_remove(guard);

    EXPECT_EQ(url, "shell://localhost/index.html");
    EXPECT_EQ(page, read_file(std::string(TELVO_SOURCE_DIR) + "/config/dist-stub/index.html"));
}

}  // namespace
