#pragma once
// GTK widgets built from menu nodes: popups, window menu bars, and keeping them in step with
// their nodes. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/plugins/menu_model.h"

typedef struct _GtkWindow GtkWindow;

namespace trellis::plugins {

// The event a window's pages get when one of its menu items is chosen.
inline constexpr std::string_view menu_event_name = "trellis://menu-event";

struct PhysicalPoint {
    double x = 0;
    double y = 0;
};

// Opens `menu` as a popup on `window` (labelled `label`): at `at`, in physical pixels from the
// window's top left, or at the pointer. Error when the menu could not be shown.
Status popup_menu(const App& app, const std::shared_ptr<MenuNode>& menu, GtkWindow* window,
                  const std::string& label, std::optional<PhysicalPoint> at);
// Puts a menu bar built from `menu` above the window's web view, in place of an earlier one.
Status set_window_menu(const App& app, const std::shared_ptr<MenuNode>& menu, Window& window);

// After the node's items changed: every shell that shows them is built again.
void refresh_items(MenuNode& node);
// After the node's text, state, accelerator or icon changed: its widgets show the new values.
void refresh_widgets(MenuNode& node);

}  // namespace trellis::plugins
