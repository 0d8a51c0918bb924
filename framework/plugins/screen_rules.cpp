/*
 * Pure calculations on rectangles and theme names, with no toolkit calls, so they can run without
 * a display.
 */
#include "framework/plugins/screen_rules.h"

#include <string>

#include "framework/text.h"

namespace trellis::plugins {

LogicalRect to_physical(LogicalRect r, int scale) {
    if (scale < 1) scale = 1;
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

bool contains(const LogicalRect& r, double x, double y) {
    // Adding as double keeps x + width from overflowing int.
    return x >= r.x && y >= r.y && x < static_cast<double>(r.x) + r.width &&
           y < static_cast<double>(r.y) + r.height;
}

std::string_view theme_name(bool prefer_dark, std::string_view gtk_theme) {
    if (prefer_dark) return "dark";
    const std::string lower = ascii_lower(gtk_theme);
    constexpr std::string_view suffix = "dark";
    // A separator must come before the suffix: in "Adwaita-dark" it is index 12 - 4 - 1 = 7, while
    // "Foodark" and plain "dark" stay light.
    if (lower.size() > suffix.size() && lower.ends_with(suffix)) {
        char before = lower[lower.size() - suffix.size() - 1];
        if (before == '-' || before == ':' || before == '_') return "dark";
    }
    return "light";
}

}  // namespace trellis::plugins
