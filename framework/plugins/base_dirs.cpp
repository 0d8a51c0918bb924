/*
 * Turns a base directory, given by a page as a number or a name, into a normalized absolute path.
 * The two lookup functions first map the page's value to a BaseDirectory; base_directory_path then
 * picks or builds the path from a DesktopDirs, which current_desktop_dirs fills from GLib, the
 * environment and the executable's location. Unknown directories travel as empty text through all
 * the building steps and become an error only at the end, in one check. The path step reads
 * nothing but its arguments, so it also works on a hand-made DesktopDirs.
 */
#include "framework/plugins/base_dirs.h"

#include <glib.h>

#include "framework/plugins/path_ops.h"
#include "framework/process.h"

namespace trellis::plugins {

namespace {

// The order must follow the BaseDirectory enum, because position i stands for number i + 1:
// "Audio" at 0 is 1 and "Template" at 22 is 23. Inserting or swapping a name here alone would make
// names and numbers disagree.
constexpr std::array<std::string_view, 23> names = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};

// Building a std::string from a null pointer is undefined, and both g_getenv and
// g_get_user_special_dir return null for something that is not set.
std::string text_or_empty(const char* s) {
    return s ? s : "";
}

// "" when the base is unknown or the identifier is empty (it would name the base itself).
std::string under(const std::string& base, const std::string& sub) {
    if (base.empty() || sub.empty()) return "";
    return path_ops::join({base, sub});
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_number(long long number) {
    // The range is checked on the long long, before the cast, so a huge number is refused and not
    // narrowed into a valid one. 0 and 24 give nullopt; 1 and 23 are the outermost accepted
    // values.
    if (number < 1 || number > static_cast<long long>(names.size())) return std::nullopt;
    return static_cast<BaseDirectory>(number);
}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
    // The comparison is exact, including case: "Cache" matches at index 1 and gives number 2,
    // while "cache" gives nullopt.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<BaseDirectory>(i + 1);
    }
    return std::nullopt;
}

std::string_view base_directory_name(BaseDirectory dir) {
    // There is no range check: a value outside 1 to 23 would index outside the array, so a number
    // must come through base_directory_from_number first.
    return names[static_cast<std::size_t>(dir) - 1];
}

Result<std::string> base_directory_path(BaseDirectory dir, const DesktopDirs& d) {
    // Stays empty when the chosen field is empty, which the check after the switch turns into the
    // error.
    std::string path;
    switch (dir) {
        case BaseDirectory::Audio:
            path = d.audio;
            break;
        case BaseDirectory::Cache:
            path = d.cache;
            break;
        case BaseDirectory::Config:
            path = d.config;
            break;
        case BaseDirectory::Data:
        // Data and LocalData are the same folder here, and so are AppData and AppLocalData below.
        case BaseDirectory::LocalData:
            path = d.data;
            break;
        case BaseDirectory::Document:
            path = d.document;
            break;
        case BaseDirectory::Download:
            path = d.download;
            break;
        case BaseDirectory::Picture:
            path = d.picture;
            break;
        case BaseDirectory::Public:
            path = d.publicshare;
            break;
        case BaseDirectory::Video:
            path = d.video;
            break;
        case BaseDirectory::Resource:
            path = d.resource;
            break;
        case BaseDirectory::Temp:
            path = d.temp;
            break;
        case BaseDirectory::AppConfig:
            path = under(d.config, d.identifier);
            break;
        case BaseDirectory::AppData:
        case BaseDirectory::AppLocalData:
            path = under(d.data, d.identifier);
            break;
        case BaseDirectory::AppCache:
            path = under(d.cache, d.identifier);
            break;
        case BaseDirectory::AppLog:
            // With an empty identifier the inner call gives "", and the outer call passes that on,
            // so the result is never a bare "logs" folder under the data home.
            path = under(under(d.data, d.identifier), "logs");
            break;
        case BaseDirectory::Desktop:
            path = d.desktop;
            break;
        case BaseDirectory::Executable:
            path = d.bin;
            break;
        case BaseDirectory::Font:
            path = under(d.data, "fonts");
            break;
        case BaseDirectory::Home:
            path = d.home;
            break;
        case BaseDirectory::Runtime:
            path = d.runtime;
            break;
        case BaseDirectory::Template:
            path = d.templates;
            break;
    }
    // A relative XDG value is invalid by the XDG rules and must not be used.
    if (!path_ops::is_absolute(path)) {
        return err("the " + std::string(base_directory_name(dir)) +
                   " directory is not known on this system");
    }
    return path_ops::normalize(path);
}

DesktopDirs current_desktop_dirs(std::string identifier) {
    DesktopDirs d;
    d.home = text_or_empty(g_get_home_dir());
    d.config = text_or_empty(g_get_user_config_dir());
    d.data = text_or_empty(g_get_user_data_dir());
    d.cache = text_or_empty(g_get_user_cache_dir());
    // GLib falls back to the cache folder; only a real runtime folder is one.
    d.runtime = text_or_empty(g_getenv("XDG_RUNTIME_DIR"));
    d.temp = text_or_empty(g_get_tmp_dir());
    const char* bin = g_getenv("XDG_BIN_HOME");
    // A relative XDG_BIN_HOME is ignored in favour of the folder under home. If home is unknown
    // too, under() gives "" and Executable is reported as not known.
    d.bin = bin && path_ops::is_absolute(bin) ? bin : under(d.home, ".local/bin");
    // When the executable's path cannot be found, resource stays empty and only the Resource
    // directory fails.
    if (auto exe = current_executable()) d.resource = path_ops::dirname(*exe);
    d.identifier = std::move(identifier);
    d.audio = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC));
    d.desktop = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP));
    d.document = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
    d.download = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
    d.picture = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
    d.publicshare = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_PUBLIC_SHARE));
    d.templates = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_TEMPLATES));
    d.video = text_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS));
    return d;
}

}  // namespace trellis::plugins
