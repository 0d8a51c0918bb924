#include "config/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/asset_provider.h"
#include "config/default_icon.h"
#include "config/grants.h"
#include "config/permission_table.h"
#include "config/settings.h"
#include "framework/page_api.h"

namespace telvo {

namespace {

constexpr std::string_view product_name = "Telvo-smart-home-ha";
constexpr std::string_view version_text = "1.2.0";
constexpr std::string_view identifier = "io.telvo.desktop.smart-home-ha";
constexpr std::string_view frontend_dir = "../dist-stub";

constexpr std::string_view icon_dir =
    TELVO_CONFIG_SOURCE_DIR "/panels/smart-home-ha/desktop-icons/";
constexpr std::string_view icon_files[] = {
    "32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico",
};

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

trellis::AppConfig make_config() {
    trellis::AppConfig c;
    c.product_name = product_name;
    c.version = version_text;
    c.identifier = identifier;
    c.frontend_dir = frontend_dir;
    c.global_api = true;
    c.tray_icon = false;
    for (std::string_view f : icon_files) {
        c.bundle.icons.push_back(std::string(icon_dir) + std::string(f));
    }
    c.bundle.rpm_release = "1";
    c.bundle.minimum_macos_version = "10.13";
    c.bundle.minimum_ios_version = "14.0";
    c.bundle.dmg_window_width = 660;
    c.bundle.dmg_window_height = 400;
    c.bundle.dmg_app_x = 180;
    c.bundle.dmg_app_y = 170;
    c.bundle.dmg_applications_x = 480;
    c.bundle.dmg_applications_y = 170;
    return c;
}

trellis::PackageInfo make_package_info() {
    auto version = trellis::SemVer::parse(version_text);
    if (!version) fatal("application context: " + version.error());
    trellis::PackageInfo p;
    p.name = product_name;
    p.version = std::move(*version);
    p.authors = "Telvo";
    p.description = "Telvo desktop standalone \u2014 smart-home-ha";
    p.package_name = "telvo_smart_home_ha";
    return p;
}

trellis::Icon make_default_icon() {
    const RawIcon& raw = default_window_icon_pixels;
    return trellis::Icon{raw.width, raw.height, {raw.rgba.begin(), raw.rgba.end()}};
}

}  // namespace

trellis::AppContext build_app_context(EmbeddedAssets assets) {
    trellis::AppContext ctx;
    ctx.config = make_config();
    ctx.assets = make_asset_provider(std::move(assets));
    ctx.default_window_icon = make_default_icon();
    ctx.package = make_package_info();
    ctx.permissions = build_permission_table();

    const Settings& s = settings();
    auto grants =
        resolve_grants(ctx.permissions, GrantHosts{s.panel_host, s.service_host, s.domain});
    if (!grants) fatal("application context: " + grants.error());
    ctx.grants = std::move(*grants);

    ctx.global_api_scripts = {trellis::page_api_script};
    return ctx;
}

}  // namespace telvo
