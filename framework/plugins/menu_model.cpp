#include "framework/plugins/menu_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "framework/text.h"

namespace trellis::plugins {

namespace {

struct KindName {
    MenuKind kind;
    std::string_view name;
};
constexpr std::array<KindName, 6> kind_names = {{
    {MenuKind::Menu, "Menu"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
    {MenuKind::Predefined, "Predefined"},
}};

struct PredefinedInfo {
    PredefinedItem item;
    std::string_view name;
    std::string_view text;
    std::string_view accelerator;
};
constexpr std::array<PredefinedInfo, 7> predefined_items = {{
    {PredefinedItem::Separator, "Separator", "", ""},
    {PredefinedItem::Copy, "Copy", "Copy", "Ctrl+C"},
    {PredefinedItem::Cut, "Cut", "Cut", "Ctrl+X"},
    {PredefinedItem::Paste, "Paste", "Paste", "Ctrl+V"},
    {PredefinedItem::SelectAll, "SelectAll", "Select All", "Ctrl+A"},
    {PredefinedItem::Undo, "Undo", "Undo", "Ctrl+Z"},
    {PredefinedItem::Redo, "Redo", "Redo", "Ctrl+Shift+Z"},
}};

const PredefinedInfo& info(PredefinedItem item) {
    return *std::find_if(predefined_items.begin(), predefined_items.end(),
                         [item](const PredefinedInfo& p) { return p.item == item; });
}

std::optional<std::string_view> modifier(std::string_view token) {
    const std::string t = ascii_lower(token);
    if (t == "ctrl" || t == "control" || t == "cmdorctrl" || t == "commandorcontrol" ||
        t == "cmdorcontrol" || t == "commandorctrl") {
        return "<Control>";
    }
    if (t == "shift") return "<Shift>";
    if (t == "alt" || t == "option") return "<Alt>";
    if (t == "super" || t == "cmd" || t == "command" || t == "meta") return "<Super>";
    return std::nullopt;
}

// GDK's name of the key, or none.
std::optional<std::string> key_name(std::string_view token) {
    if (token.size() == 1) {
        unsigned char c = static_cast<unsigned char>(token[0]);
        if (std::isalnum(c)) return std::string(1, ascii_lower(token[0]));
        static constexpr std::pair<char, std::string_view> punctuation[] = {
            {',', "comma"},       {'.', "period"},       {'-', "minus"},       {'=', "equal"},
            {'/', "slash"},       {';', "semicolon"},    {'\'', "apostrophe"}, {'`', "grave"},
            {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},  {'+', "plus"},
        };
        for (auto [ch, name] : punctuation) {
            if (ch == token[0]) return std::string(name);
        }
        return std::nullopt;
    }
    const std::string t = ascii_lower(token);
    if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < t.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
            n = n * 10 + (t[i] - '0');
        }
        if (n >= 1 && n <= 24 && t[1] != '0') return "F" + std::to_string(n);
        return std::nullopt;
    }
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"space", "space"},
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"del", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"arrowup", "Up"},
        {"arrowdown", "Down"},
        {"arrowleft", "Left"},
        {"arrowright", "Right"},
        {"plus", "plus"},
        {"minus", "minus"},
        {"comma", "comma"},
        {"period", "period"},
    };
    for (auto [from, to] : named) {
        if (from == t) return std::string(to);
    }
    return std::nullopt;
}

}  // namespace

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
    for (const auto& k : kind_names) {
        if (k.name == name) return k.kind;
    }
    return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& k : kind_names) {
        if (k.kind == kind) return k.name;
    }
    return "";
}

std::optional<PredefinedItem> predefined_from_name(std::string_view name) {
    for (const auto& p : predefined_items) {
        if (p.name == name) return p.item;
    }
    return std::nullopt;
}

std::string_view predefined_text(PredefinedItem item) {
    return info(item).text;
}
std::string_view predefined_accelerator(PredefinedItem item) {
    return info(item).accelerator;
}

Result<std::string> gtk_accelerator(std::string_view text) {
    auto invalid = [&] { return err("invalid accelerator `" + std::string(text) + "`"); };
    // The key comes last; "Ctrl++" ends with the plus key.
    std::string_view rest = text;
    std::string_view key;
    bool separated = true;
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "++") {
        key = "+";
        rest.remove_suffix(2);
    } else if (std::size_t plus = rest.rfind('+'); plus != std::string_view::npos) {
        key = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
    } else {
        key = rest;
        rest = {};
        separated = false;
    }
    if (separated && rest.empty()) return invalid();
    auto name = key_name(key);
    if (!name) return invalid();
    std::string mods;
    while (!rest.empty()) {
        std::size_t plus = rest.find('+');
        std::string_view token = rest.substr(0, plus);
        auto m = modifier(token);
        if (!m) return invalid();
        if (mods.find(*m) == std::string::npos) mods += *m;
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
        if (rest.empty()) return invalid();
    }
    return mods + *name;
}

WeakObject::WeakObject(gpointer object) : m_slot(std::make_unique<gpointer>(object)) {
    if (object) g_object_add_weak_pointer(G_OBJECT(object), m_slot.get());
}

WeakObject& WeakObject::operator=(WeakObject&& o) noexcept {
    if (this != &o) {
        release();
        m_slot = std::move(o.m_slot);
    }
    return *this;
}

WeakObject::~WeakObject() {
    release();
}

void WeakObject::release() {
    if (m_slot && *m_slot) g_object_remove_weak_pointer(G_OBJECT(*m_slot), m_slot.get());
    m_slot.reset();
}

namespace {

bool contains_below(const MenuNode& node, const MenuNode* other, int depth) {
    if (other == &node) return true;
    if (depth >= max_menu_depth) return false;
    return std::any_of(node.children.begin(), node.children.end(),
                       [&](const auto& c) { return contains_below(*c, other, depth + 1); });
}

std::shared_ptr<MenuNode> find_below(const MenuNode& node, std::string_view wanted, int depth) {
    if (depth >= max_menu_depth) return nullptr;
    for (const auto& c : node.children) {
        if (c->id == wanted) return c;
        if (auto below = find_below(*c, wanted, depth + 1)) return below;
    }
    return nullptr;
}

}  // namespace

MenuNode::~MenuNode() {
    std::vector<std::shared_ptr<MenuNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<MenuNode> node = std::move(pending.back());
        pending.pop_back();
        // The last holder takes the items over, so the node dies with none left.
        if (node.use_count() == 1) {
            for (auto& c : node->children) pending.push_back(std::move(c));
            node->children.clear();
        }
    }
}

bool MenuNode::contains(const MenuNode* other) const {
    return contains_below(*this, other, 0);
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
    return find_below(*this, wanted, 0);
}

Status MenuNode::insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& items) {
    if (!holds_items()) return err("a " + std::string(menu_kind_name(kind)) + " holds no items");
    if (position > children.size()) {
        return err("position " + std::to_string(position) + " is past the end of the menu (" +
                   std::to_string(children.size()) + " items)");
    }
    for (const auto& item : items) {
        if (item->kind == MenuKind::Menu) return err("a Menu cannot be an item; use a Submenu");
        if (item->contains(this)) return err("a menu cannot contain itself");
    }
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                    items.end());
    return {};
}

Status MenuNode::remove(const MenuNode* item) {
    auto it = std::find_if(children.begin(), children.end(),
                           [item](const auto& c) { return c.get() == item; });
    if (it == children.end()) return err("the item is not in this menu");
    children.erase(it);
    return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
    if (position >= children.size()) return nullptr;
    auto removed = children[position];
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
    return removed;
}

}  // namespace trellis::plugins
