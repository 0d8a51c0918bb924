#pragma once
// The application context: everything the framework needs to build the application, made once
// at start from constants and handed over whole.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"

namespace trellis {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers
    std::vector<std::string> build;  // build identifiers
    static Result<SemVer> parse(std::string_view text);
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct BundleSettings {
    std::vector<std::string> icons;  // absolute paths
    std::string rpm_release;
    std::string minimum_macos_version;
    std::string minimum_ios_version;
    int dmg_window_width = 0, dmg_window_height = 0;
    int dmg_app_x = 0, dmg_app_y = 0;
    int dmg_applications_x = 0, dmg_applications_y = 0;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dir;
    std::optional<std::string> dev_url;
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool global_api = false;
    bool tray_icon = false;
    std::map<std::string, std::string> plugin_settings;
    BundleSettings bundle;
};

// 8-bit RGBA pixels, row by row.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Serves the local frontend's files.
class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    // The decoded bytes of the asset at `path` ("/index.html"), or none.
    virtual std::optional<std::string> get(std::string_view path) const = 0;
    virtual std::vector<std::string> paths() const = 0;
    virtual std::vector<std::string> global_csp_hashes() const = 0;
};

struct AppContext {
    AppConfig config;
    std::unique_ptr<AssetProvider> assets;
    Icon default_window_icon;
    PackageInfo package;
    PermissionTable permissions;
    ResolvedGrants grants;
    std::vector<std::string_view> global_api_scripts;
};

}  // namespace trellis
