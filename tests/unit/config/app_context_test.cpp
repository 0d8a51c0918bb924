#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/asset_provider.h"
#include "config/settings.h"
#include "framework/page_api.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in) << p;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path config_dir = TELVO_CONFIG_SOURCE_DIR;

// Settings are process-wide: each test that builds a context installs known hosts and puts the
// previous ones back.
class ConfigAppContext : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = telvo::settings();
        telvo::Settings s = telvo::builtin_settings();
        s.panel_host = "panel.test.example:8443";
        s.service_host = "services.test.example";
        s.domain = "test.example";
        telvo::install_settings(s);
    }
    void TearDown() override { telvo::install_settings(m_saved); }

  private:
    telvo::Settings m_saved;
};

TEST_F(ConfigAppContext, ConfigurationValues) {
    const trellis::AppContext ctx = telvo::build_app_context(telvo::embedded_assets());
    const trellis::AppConfig& c = ctx.config;
    EXPECT_EQ(c.product_name, "Telvo-smart-home-ha");
    EXPECT_EQ(c.version, "1.2.0");
    EXPECT_EQ(c.identifier, "io.telvo.desktop.smart-home-ha");
    EXPECT_EQ(c.frontend_dir, "../dist-stub");
    EXPECT_FALSE(c.dev_url.has_value());
    EXPECT_FALSE(c.csp.has_value());
    EXPECT_FALSE(c.dev_csp.has_value());
    EXPECT_TRUE(c.global_api);
    EXPECT_FALSE(c.tray_icon);
    EXPECT_TRUE(c.plugin_settings.empty());
    EXPECT_EQ(c.bundle.rpm_release, "1");
    EXPECT_EQ(c.bundle.minimum_macos_version, "10.13");
    EXPECT_EQ(c.bundle.minimum_ios_version, "14.0");
    EXPECT_EQ(c.bundle.dmg_window_width, 660);
    EXPECT_EQ(c.bundle.dmg_window_height, 400);
    EXPECT_EQ(c.bundle.dmg_app_x, 180);
    EXPECT_EQ(c.bundle.dmg_app_y, 170);
    EXPECT_EQ(c.bundle.dmg_applications_x, 480);
    EXPECT_EQ(c.bundle.dmg_applications_y, 170);

    const std::vector<std::string> endings = {
        "panels/smart-home-ha/desktop-icons/32x32.png",
        "panels/smart-home-ha/desktop-icons/128x128.png",
        "panels/smart-home-ha/desktop-icons/128x128@2x.png",
        "panels/smart-home-ha/desktop-icons/icon.png",
        "panels/smart-home-ha/desktop-icons/icon.ico",
    };
    ASSERT_EQ(c.bundle.icons.size(), endings.size());
    for (std::size_t i = 0; i < endings.size(); ++i) {
        const std::filesystem::path p = c.bundle.icons[i];
        EXPECT_TRUE(p.is_absolute()) << p;
        EXPECT_TRUE(c.bundle.icons[i].ends_with("/" + endings[i])) << p;
        EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
    }
}

TEST_F(ConfigAppContext, PackageInformation) {
    const trellis::AppContext ctx = telvo::build_app_context(telvo::embedded_assets());
    const trellis::PackageInfo& p = ctx.package;
    EXPECT_EQ(p.name, "Telvo-smart-home-ha");
    EXPECT_EQ(p.version.major, 1u);
    EXPECT_EQ(p.version.minor, 2u);
    EXPECT_EQ(p.version.patch, 0u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.authors, "Telvo");
    EXPECT_EQ(p.description, "Telvo desktop standalone \xe2\x80\x94 smart-home-ha");
    EXPECT_EQ(p.description.size(), 42u);
    EXPECT_EQ(p.package_name, "telvo_smart_home_ha");
}

TEST_F(ConfigAppContext, DefaultWindowIconIs32By32Rgba) {
    const trellis::AppContext ctx = telvo::build_app_context(telvo::embedded_assets());
    const trellis::Icon& icon = ctx.default_window_icon;
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Transparent corners, an opaque teal middle.
    EXPECT_EQ(icon.rgba[3], 0);
    const std::size_t centre = (16 * 32 + 16) * 4;
    EXPECT_EQ(icon.rgba[centre + 3], 255);
    EXPECT_LT(icon.rgba[centre + 0], icon.rgba[centre + 1]);
}

TEST_F(ConfigAppContext, PlaceholderPageIsTheOnlyAsset) {
    const trellis::AppContext ctx = telvo::build_app_context(telvo::embedded_assets());
    ASSERT_NE(ctx.assets, nullptr);
    EXPECT_EQ(ctx.assets->paths(), std::vector<std::string>{"/index.html"});
    EXPECT_TRUE(ctx.assets->global_csp_hashes().empty());

    const std::string page = read_file(config_dir / "dist-stub/index.html");
    auto served = ctx.assets->get("/index.html");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, page);
    EXPECT_EQ(ctx.assets->get("index.html"), page);
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<!--"));
    EXPECT_TRUE(page.ends_with("-->\n<html><body></body></html>\n"));

    for (const char* absent : {"/", "", "/index.htm", "/Index.html", "/index.html/", "/x.js"}) {
        EXPECT_FALSE(ctx.assets->get(absent).has_value()) << absent;
    }

    // Stored compressed: the embedded bytes are not the page itself.
    const auto table = telvo::embedded_assets();
    ASSERT_EQ(table.assets.size(), 1u);
    EXPECT_EQ(table.assets[0].path, "/index.html");
    EXPECT_NE(table.assets[0].brotli, page);
    EXPECT_LT(table.assets[0].brotli.size(), page.size());
}

TEST_F(ConfigAppContext, GlobalApiScriptIsThePageApi) {
    const trellis::AppContext ctx = telvo::build_app_context(telvo::embedded_assets());
    ASSERT_EQ(ctx.global_api_scripts.size(), 1u);
    EXPECT_EQ(ctx.global_api_scripts[0].data(), trellis::page_api_script.data());
    EXPECT_EQ(ctx.global_api_scripts[0].size(), trellis::page_api_script.size());
}

TEST_F(ConfigAppContext, TablesUseTheInstalledHosts) {
    const trellis::AppContext ctx = telvo::build_app_context(telvo::embedded_assets());
    EXPECT_EQ(ctx.permissions.size(), 11u);
    ASSERT_EQ(ctx.grants.allowed.size(), 118u);
    const auto& list = ctx.grants.allowed.at("tts_speak");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].context.pattern->text(), "https://panel.test.example:8443");
    EXPECT_EQ(list[2].context.pattern->text(), "https://services.test.example");
    EXPECT_EQ(list[3].context.pattern->text(), "https://*.test.example");

    const trellis::CallOrigin on_panel{"main", "main", "https://panel.test.example:8443/app"};
    EXPECT_TRUE(trellis::command_allowed(ctx.grants, "tts_speak", on_panel));
    const trellis::CallOrigin default_panel{"main", "main", "https://panel.telvo.example/app"};
    EXPECT_FALSE(trellis::command_allowed(ctx.grants, "tts_speak", default_panel));
}

TEST(ConfigBrotli, CorruptOrTruncatedDataIsRefused) {
    const std::string text(5000, 'x');
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string packed(size, '\0');
    ASSERT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(size);
    EXPECT_EQ(telvo::brotli_decode(packed), text);
    EXPECT_FALSE(telvo::brotli_decode(packed.substr(0, packed.size() - 1)).has_value());
    EXPECT_FALSE(telvo::brotli_decode(packed + "junk").has_value());
    EXPECT_FALSE(telvo::brotli_decode("").has_value());
    EXPECT_FALSE(telvo::brotli_decode("\xff\xff\xff\xff").has_value());
}

}  // namespace
