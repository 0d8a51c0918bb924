#include "src/catalogue/installed_list.h"

#include <dirent.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "framework/owned.h"
#include "src/download_slot/download_slot.h"
#include "src/download_slot/installer_name.h"

namespace telvo::brindo {
namespace {

std::string without_appimage_suffix(std::string name) {
    constexpr std::string_view suffix = ".AppImage";
    while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    return name;
}

}  // namespace

std::string appimage_version(std::string_view file_name) {
    auto is_part = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::size_t i = 0;
    while (i < file_name.size()) {
        if (!is_part(file_name[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < file_name.size() && is_part(file_name[end])) ++end;
        std::string_view piece = file_name.substr(i, end - i);
        if (piece.front() != '.' && piece.find('.') != std::string_view::npos) {
            auto last = piece.find_last_not_of('.');
            return std::string(piece.substr(0, last + 1));
        }
        i = end;
    }
    return {};
}

std::string installed_list_json(const std::vector<InstalledAppEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : entries) {
        list.push_back(
            {{"key", e.key}, {"name", e.name}, {"version", e.version}, {"location", e.location}});
    }
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<InstalledAppEntry> list_installed_appimages() {
    std::vector<InstalledAppEntry> entries;
    const char* home = std::getenv("HOME");
    if (!home) return entries;
    const std::string folder = (std::filesystem::path(home) / "Applications").string();
    trellis::Owned<DIR, ::closedir> dir(::opendir(folder.c_str()));
    if (!dir) return entries;

    const std::string folder_text = path_text(folder);
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = path_text(raw);
        if (!ascii_lower(name).ends_with(".appimage")) continue;
        entries.push_back(InstalledAppEntry{name, without_appimage_suffix(name),
                                            appimage_version(name), folder_text + "/" + name});
    }
    return entries;
}

}  // namespace telvo::brindo
