#pragma once
// Rules of the window and monitor answers that need no window: physical pixels and the theme.

#include <string_view>

namespace trellis::plugins {

// A rectangle in GDK's logical (application) pixels.
struct LogicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Physical pixels are logical ones times the scale factor.
LogicalRect to_physical(LogicalRect r, int scale);
// True when the physical point lies in the rectangle (physical too); right and bottom edges out.
bool contains(const LogicalRect& physical, double x, double y);

// "dark" when GTK prefers a dark variant or the theme is a dark one ("Adwaita-dark",
// "Adwaita:dark"), else "light".
std::string_view theme_name(bool prefer_dark, std::string_view gtk_theme);

}  // namespace trellis::plugins
