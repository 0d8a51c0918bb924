#pragma once
// Menus as pages build them: a tree of nodes held as resources. The tree is the truth; GTK
// widgets are built from it wherever a menu is shown, and follow its changes. Main thread only.

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugins/image.h"
#include "framework/plugins/resource_table.h"
#include "framework/result.h"

namespace trellis::plugins {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// How deep menus nest. Every walk through a tree stops there, so no tree a page builds can
// exhaust the stack: deeper items are neither shown nor found.
inline constexpr int max_menu_depth = 32;
// Items whose action the menu carries out itself.
enum class PredefinedItem { Separator, Copy, Cut, Paste, SelectAll, Undo, Redo };

std::optional<MenuKind> menu_kind_from_name(std::string_view name);
std::string_view menu_kind_name(MenuKind kind);
std::optional<PredefinedItem> predefined_from_name(std::string_view name);
std::string_view predefined_text(PredefinedItem item);
// "" for the separator.
std::string_view predefined_accelerator(PredefinedItem item);

// An accelerator as pages write it ("CmdOrCtrl+Shift+S", "Alt+F4") in GTK's form
// ("<Control><Shift>s", "<Alt>F4"). Error: "invalid accelerator `<text>`".
Result<std::string> gtk_accelerator(std::string_view text);

// A pointer to a GObject that turns null when the object is finalized.
class WeakObject {
  public:
    explicit WeakObject(gpointer object);
    WeakObject(WeakObject&&) noexcept = default;
    WeakObject& operator=(WeakObject&&) noexcept;
    ~WeakObject();
    gpointer get() const { return m_slot ? *m_slot : nullptr; }

  private:
    void release();
    std::unique_ptr<gpointer> m_slot;  // on the heap: GObject keeps its address
};

class MenuNode : public Resource {
  public:
    explicit MenuNode(MenuKind kind) : kind(kind) {}
    // Lets go of the items below one by one: a chain of any length never recurses deeply.
    ~MenuNode() override;

    bool holds_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
    // True for this node and every node below it.
    bool contains(const MenuNode* other) const;
    // The first node below this one with this id, depth first.
    std::shared_ptr<MenuNode> find(std::string_view id) const;

    // Errors: a node that holds no items, a position past the end, a Menu as an item, or an
    // item that would hold this node (a menu cannot contain itself).
    Status insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& items);
    // Removes the first place of `item`. Error when it is not among the items.
    Status remove(const MenuNode* item);
    // The removed item, or none when `position` is past the end.
    std::shared_ptr<MenuNode> remove_at(std::size_t position);

    const MenuKind kind;
    Rid rid = 0;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;  // as the page wrote it; empty: none
    std::shared_ptr<const ImageData> icon;
    PredefinedItem predefined = PredefinedItem::Separator;
    std::vector<std::shared_ptr<MenuNode>> children;

    // The live widgets built from this node.
    std::vector<WeakObject> item_widgets;  // the menu items that show it
    std::vector<WeakObject> shells;        // the menu shells that hold its items
    std::shared_ptr<void> popup;           // the popup menu last opened from it
};

}  // namespace trellis::plugins
