#pragma once
// The base directories that path commands resolve, by the numbers and names pages use.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace trellis::plugins {

// The numbers are part of the page interface: pages pass either the number or the name.
enum class BaseDirectory {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Public = 9,
    Video = 10,
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Desktop = 18,
    Executable = 19,
    Font = 20,
    Home = 21,
    Runtime = 22,
    Template = 23,
};

std::optional<BaseDirectory> base_directory_from_number(long long number);
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);
std::string_view base_directory_name(BaseDirectory dir);

// What the directories are made of on this desktop; an empty text is unknown.
struct DesktopDirs {
    std::string home;
    std::string config;   // XDG config home
    std::string data;     // XDG data home
    std::string cache;    // XDG cache home
    std::string runtime;  // XDG runtime dir
    std::string temp;
    std::string bin;         // XDG bin home, else ~/.local/bin
    std::string resource;    // the executable's folder
    std::string identifier;  // the application's identifier
    std::string audio, desktop, document, download, picture, publicshare, templates, video;
};

// The directory's absolute path. Error: "the <Name> directory is not known on this system".
Result<std::string> base_directory_path(BaseDirectory dir, const DesktopDirs& dirs);

// This desktop's directories, from GLib's XDG lookups (they follow the environment at start).
DesktopDirs current_desktop_dirs(std::string identifier);

}  // namespace trellis::plugins
