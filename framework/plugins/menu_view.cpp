#include "framework/plugins/menu_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "framework/glib_ptr.h"
#include "framework/main_thread.h"
#include "framework/owned.h"
#include "framework/signal.h"
#include "framework/window_object.h"

namespace trellis::plugins {

namespace {

constexpr char shell_key[] = "trellis-menu-shell";
constexpr char label_key[] = "trellis-menu-label";
constexpr char image_key[] = "trellis-menu-image";
constexpr char accel_key[] = "trellis-menu-accel";
constexpr char window_accel_key[] = "trellis-menu-accel-group";
constexpr int icon_size = 16;

// Where the widgets of one shell belong: which window's pages hear of a chosen item, and the
// window's accelerator group for menu bars (none for popups).
struct ShellContext {
    std::weak_ptr<AppShared> app;
    std::string label;
    GtkAccelGroup* accel = nullptr;
    int depth = 0;  // of the shell's items below the top menu
};

// The accelerator an item is bound to in its window's group.
struct ItemAccel {
    GtkAccelGroup* group = nullptr;
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};

void prune(std::vector<WeakObject>& list) {
    std::erase_if(list, [](const WeakObject& w) { return w.get() == nullptr; });
}

const ShellContext* context_of(GtkWidget* shell) {
    return static_cast<const ShellContext*>(g_object_get_data(G_OBJECT(shell), shell_key));
}

void fill_shell(MenuNode& node, GtkMenuShell* shell, const ShellContext& ctx);

void attach_shell(MenuNode& node, GtkWidget* shell, const ShellContext& ctx) {
    g_object_set_data_full(G_OBJECT(shell), shell_key, new ShellContext(ctx),
                           [](gpointer p) { delete static_cast<ShellContext*>(p); });
    prune(node.shells);
    node.shells.emplace_back(shell);
    fill_shell(node, GTK_MENU_SHELL(shell), ctx);
}

void run_editing_command(const ShellContext& ctx, PredefinedItem item) {
    const char* command = nullptr;
    switch (item) {
        case PredefinedItem::Copy:
            command = WEBKIT_EDITING_COMMAND_COPY;
            break;
        case PredefinedItem::Cut:
            command = WEBKIT_EDITING_COMMAND_CUT;
            break;
        case PredefinedItem::Paste:
            command = WEBKIT_EDITING_COMMAND_PASTE;
            break;
        case PredefinedItem::SelectAll:
            command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
            break;
        case PredefinedItem::Undo:
            command = WEBKIT_EDITING_COMMAND_UNDO;
            break;
        case PredefinedItem::Redo:
            command = WEBKIT_EDITING_COMMAND_REDO;
            break;
        case PredefinedItem::Separator:
            return;
    }
    auto shared = ctx.app.lock();
    if (!shared) return;
    if (auto window = App(shared).get_window(ctx.label)) {
        (void)window->with_webview([command](GtkWindow*, WebKitWebView* v) {
            webkit_web_view_execute_editing_command(v, command);
        });
    }
}

// Set while widgets are brought in step with their node: GTK then reports a check item's new
// state as if the user had chosen it.
bool g_syncing = false;

void on_chosen(const MenuNode& node, const ShellContext& ctx) {
    if (g_syncing) return;
    if (node.kind == MenuKind::Predefined) return run_editing_command(ctx, node.predefined);
    auto shared = ctx.app.lock();
    if (!shared) return;
    nlohmann::json payload = {{"id", node.id}, {"rid", node.rid}};
    if (node.kind == MenuKind::Check) payload["checked"] = node.checked;
    App(shared).emit_to(ctx.label, menu_event_name, payload.dump());
}

GObjectPtr<GdkPixbuf> icon_pixbuf(const ImageData& image) {
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    auto full = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width) * 4));
    if (!full || image.height <= icon_size) return full;
    const int width =
        std::max<int>(1, static_cast<int>(std::uint64_t{image.width} * icon_size / image.height));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(full.get(), width, icon_size, GDK_INTERP_BILINEAR));
}

void apply_accelerator(GtkWidget* item, const MenuNode& node) {
    GtkWidget* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), label_key));
    auto* bound = static_cast<ItemAccel*>(g_object_get_data(G_OBJECT(item), accel_key));
    if (bound && bound->key != 0) {
        gtk_widget_remove_accelerator(item, bound->group, bound->key, bound->mods);
        bound->key = 0;
    }
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    std::string_view text = node.kind == MenuKind::Predefined
                                ? predefined_accelerator(node.predefined)
                                : std::string_view(node.accelerator);
    if (!text.empty()) {
        if (auto gtk_text = gtk_accelerator(text))
            gtk_accelerator_parse(gtk_text->c_str(), &key, &mods);
    }
    if (label && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    // Predefined items only show their keys: the web view handles those keys itself.
    if (bound && key != 0 && node.kind != MenuKind::Predefined) {
        gtk_widget_add_accelerator(item, "activate", bound->group, key, mods, GTK_ACCEL_VISIBLE);
        bound->key = key;
        bound->mods = mods;
    }
}

void apply_state(GtkWidget* item, const MenuNode& node) {
    if (node.kind == MenuKind::Predefined && node.predefined == PredefinedItem::Separator) return;
    if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), label_key))) {
        gtk_label_set_text(GTK_LABEL(label), node.text.c_str());
    }
    gtk_widget_set_sensitive(item, node.enabled);
    if (node.kind == MenuKind::Check &&
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != node.checked) {
        const bool outer = g_syncing;
        g_syncing = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
        g_syncing = outer;
    }
    if (auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), image_key))) {
        if (node.icon) {
            auto pixbuf = icon_pixbuf(*node.icon);
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf.get());
        } else {
            gtk_image_clear(GTK_IMAGE(image));
        }
    }
    apply_accelerator(item, node);
}

GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, const ShellContext& ctx) {
    GtkWidget* item = nullptr;
    GtkWidget* label = nullptr;
    if (node->kind == MenuKind::Predefined && node->predefined == PredefinedItem::Separator) {
        item = gtk_separator_menu_item_new();
    } else if (node->kind == MenuKind::Icon) {
        item = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* image = gtk_image_new();
        label = gtk_accel_label_new("");
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
        g_object_set_data(G_OBJECT(item), image_key, image);
    } else {
        item = node->kind == MenuKind::Check ? gtk_check_menu_item_new_with_label("")
                                             : gtk_menu_item_new_with_label("");
        label = gtk_bin_get_child(GTK_BIN(item));
    }
    if (label) g_object_set_data(G_OBJECT(item), label_key, label);
    if (ctx.accel) {
        g_object_set_data_full(G_OBJECT(item), accel_key, new ItemAccel{ctx.accel},
                               [](gpointer p) { delete static_cast<ItemAccel*>(p); });
    }

    if (node->kind == MenuKind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        ShellContext inner = ctx;
        ++inner.depth;
        attach_shell(*node, submenu, inner);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
        connect_signal<void(GtkMenuItem*)>(item, "activate", [node, ctx](GtkMenuItem*) {
            on_chosen(*node, ctx);
        }).detach();
    }
    if (node->kind == MenuKind::Check) {
        std::weak_ptr<MenuNode> weak = node;
        connect_signal<void(GtkCheckMenuItem*)>(item, "toggled", [weak](GtkCheckMenuItem* check) {
            auto n = weak.lock();
            if (!n) return;
            bool active = gtk_check_menu_item_get_active(check) != FALSE;
            if (active == n->checked) return;
            n->checked = active;
            refresh_widgets(*n);
        }).detach();
    }
    prune(node->item_widgets);
    node->item_widgets.emplace_back(item);
    apply_state(item, *node);
    return item;
}

void fill_shell(MenuNode& node, GtkMenuShell* shell, const ShellContext& ctx) {
    if (ctx.depth >= max_menu_depth) return;
    for (const auto& child : node.children) {
        gtk_menu_shell_append(shell, build_item(child, ctx));
    }
}

GtkAccelGroup* window_accel_group(GtkWindow* window) {
    auto* group =
        static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), window_accel_key));
    if (group) return group;
    group = gtk_accel_group_new();
    gtk_window_add_accel_group(window, group);
    g_object_set_data_full(G_OBJECT(window), window_accel_key, group, g_object_unref);
    return group;
}

// Keeps a popup menu until its node lets it go, then destroys it on the main thread.
std::shared_ptr<void> hold_popup(GtkWidget* menu) {
    g_object_ref(menu);
    return std::shared_ptr<void>(menu, [](void* p) {
        auto destroy = [p] {
            gtk_widget_destroy(GTK_WIDGET(p));
            g_object_unref(p);
        };
        if (on_main_thread()) {
            destroy();
        } else {
            post_to_main(destroy);
        }
    });
}

}  // namespace

Status popup_menu(const App& app, const std::shared_ptr<MenuNode>& menu, GtkWindow* window,
                  const std::string& label, std::optional<PhysicalPoint> at) {
    assert_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window))) return err("the window is not shown");
    menu->popup.reset();  // a menu shows once at a time

    GtkWidget* shell = gtk_menu_new();
    attach_shell(*menu, shell, ShellContext{app.weak(), label, nullptr});
    gtk_widget_show_all(shell);
    std::shared_ptr<void> held = hold_popup(shell);

    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    const int width = gdk_window_get_width(gdk);
    const int height = gdk_window_get_height(gdk);
    GdkRectangle rect{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (at) {
        // Clamped as floating point first: a far-off point must not overflow an int.
        rect.x = static_cast<int>(std::clamp(at->x / scale, 0.0, static_cast<double>(width)));
        rect.y = static_cast<int>(std::clamp(at->y / scale, 0.0, static_cast<double>(height)));
    } else if (pointer) {
        gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    }
    rect.x = std::clamp(rect.x, 0, std::max(0, width - 1));
    rect.y = std::clamp(rect.y, 0, std::max(0, height - 1));
    // A page call is no input event, and GTK wants one to take the pointer from.
    Owned<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    if (pointer) gdk_event_set_device(trigger.get(), pointer);
    gtk_menu_popup_at_rect(GTK_MENU(shell), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
    // GTK gives up silently when it cannot take the pointer.
    if (!gtk_widget_get_mapped(shell)) return err("the menu could not be shown");
    menu->popup = std::move(held);
    return {};
}

Status set_window_menu(const App& app, const std::shared_ptr<MenuNode>& menu, Window& window) {
    assert_main_thread();
    GtkWidget* bar = gtk_menu_bar_new();
    attach_shell(*menu, bar,
                 ShellContext{app.weak(), window.label(), window_accel_group(window.gtk_window())});
    window.set_menu_bar(bar);
    return {};
}

void refresh_items(MenuNode& node) {
    assert_main_thread();
    prune(node.shells);
    for (const auto& weak : node.shells) {
        auto* shell = static_cast<GtkWidget*>(weak.get());
        const ShellContext* ctx = context_of(shell);
        if (!ctx) continue;
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
        g_list_free(children);
        fill_shell(node, GTK_MENU_SHELL(shell), *ctx);
        gtk_widget_show_all(shell);
    }
}

void refresh_widgets(MenuNode& node) {
    assert_main_thread();
    prune(node.item_widgets);
    for (const auto& weak : node.item_widgets) {
        apply_state(static_cast<GtkWidget*>(weak.get()), node);
    }
}

}  // namespace trellis::plugins
