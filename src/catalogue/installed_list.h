#pragma once
// The AppImages installed in the user's Applications folder.

#include <string>
#include <string_view>
#include <vector>

namespace telvo::brindo {

struct InstalledAppEntry {
    std::string key;       // the file name
    std::string name;      // the file name without its trailing ".AppImage" (this case only)
    std::string version;   // see appimage_version
    std::string location;  // the file's full path
};

// Blocking. Every entry of $HOME/Applications whose name ends in .appimage (any case), in
// directory order; empty without HOME or the folder.
std::vector<InstalledAppEntry> list_installed_appimages();

// The entries as the page gets them: a JSON array of objects whose members come in the order
// key, name, version, location.
std::string installed_list_json(const std::vector<InstalledAppEntry>& entries);

// The first run of digits and dots that begins with a digit and holds a dot, without its outer
// dots: "Foo-1.2.AppImage" gives "1.2", "App-v2.AppImage" gives "2"; empty when there is none.
std::string appimage_version(std::string_view file_name);

}  // namespace telvo::brindo
