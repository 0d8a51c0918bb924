#include "src/catalogue/launch.h"

#include <sys/stat.h>

#include <glib.h>

#include <string>

#include "framework/glib_ptr.h"
#include "framework/process.h"
#include "src/download_slot/download_slot.h"

namespace telvo::brindo {
namespace {

bool names_the_platform(const std::string& path) {
    const std::string text = path_text(path);
    trellis::GCharPtr lower(g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size())));
    std::string_view l = lower.get();
    return l.find("telvo") != std::string_view::npos || l.find("تلوو") != std::string_view::npos;
}

}  // namespace

trellis::Status launch_program(std::string_view path) {
    auto first = path.find_first_not_of('"');
    path = first == std::string_view::npos
               ? std::string_view{}
               : path.substr(first, path.find_last_not_of('"') - first + 1);
    const std::string file(path);
    if (!names_the_platform(file)) return trellis::err("not a Telvo program");

    struct stat st {};
    if (file.find('\0') != std::string::npos || ::stat(file.c_str(), &st) != 0)
        return trellis::err("not installed");
    // A bare name means the file that was just checked, never a namesake on PATH.
    TRY(trellis::spawn_detached({file.find('/') == std::string::npos ? "./" + file : file}));
    return {};
}

}  // namespace telvo::brindo
