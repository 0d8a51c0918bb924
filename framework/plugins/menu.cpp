// Menus as resources: built from pages, shown as popups on a window or as a window's menu bar.
// Choosing an item sends menu_event_name with {id, rid[, checked]} to that window's pages.

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "framework/plugins/menu_model.h"
#include "framework/plugins/menu_view.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"
#include "framework/window_object.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;
using NodePtr = std::shared_ptr<MenuNode>;

// The kind goes to the page by name, not as the enum's number.
json describe(const MenuNode& node) {
    return json{
        {"rid", node.rid}, {"id", node.id}, {"kind", std::string(menu_kind_name(node.kind))}};
}

// A node's description for a page, its id again valid when the page had closed it.
json share(const Invocation& inv, const NodePtr& node) {
    // Uses the node's own id and not a new one, so ids the page stored earlier keep meaning the
    // same node.
    resource_table(inv.app)->restore(node->rid, node);
    return describe(*node);
}

// Reading the fields of an item's options; `where` names them in errors ("options", "items").
class Fields {
  public:
    Fields(const Invocation& inv, std::string_view where, const json& object)
        : m_inv(inv), m_where(where), m_object(object) {}

    // Has three outcomes: an error for a value of the wrong type, an empty optional for a missing
    // or null key, and the text. Callers can therefore tell "not given" from "given as empty";
    // flag() does the same for booleans.
    Result<std::optional<std::string>> text(std::string_view key) const {
        const json* v = find(key);
        if (!v) return std::optional<std::string>{};
        if (!v->is_string()) return bad(key, invalid_type_text(*v, "a string"));
        return std::optional<std::string>(v->get<std::string>());
    }
    Result<std::optional<bool>> flag(std::string_view key) const {
        const json* v = find(key);
        if (!v) return std::optional<bool>{};
        if (!v->is_boolean()) return bad(key, invalid_type_text(*v, "a boolean"));
        return std::optional<bool>(v->get<bool>());
    }
    // Treats null like a missing key, and finds nothing in a value that is not an object. The
    // pointer leads into the caller's JSON and is valid only as long as that is.
    const json* find(std::string_view key) const {
        if (!m_object.is_object()) return nullptr;
        auto it = m_object.find(key);
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }
    Error bad(std::string_view key, const std::string& detail) const {
        return err(
            invalid_args_text(m_inv.command, m_where, "`" + std::string(key) + "`: " + detail));
    }

  private:
    // These members only refer to the caller's data, so a Fields must stay a short-lived local
    // next to the invocation and options it reads.
    const Invocation& m_inv;
    std::string_view m_where;
    const json& m_object;
};

Result<Rid> rid_value(const Invocation& inv, std::string_view where, const json& v) {
    // Negative and fractional numbers fail the first test. The range is checked before the cast,
    // so 4294967296 is refused and does not wrap round to id 0.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) {
        return static_cast<Rid>(v.get<std::uint64_t>());
    }
    return err(invalid_args_text(inv.command, where, invalid_type_text(v, "a resource id")));
}

// A resource of another type, such as an image, gets the same invalid-id error as an id that is
// not in the table.
Result<NodePtr> node_by_rid(const Invocation& inv, Rid rid) {
    auto node = resource_table(inv.app)->get_as<MenuNode>(rid);
    if (!node) return err(invalid_rid_text(rid));
    return node;
}

Result<NodePtr> node_arg(const Invocation& inv) {
    return node_by_rid(inv, TRY(arg_rid(inv)));
}

// Declared early because make_node and item_list call each other. The default depth can stand only
// here, not again at the definition.
Result<NodePtr> make_node(const Invocation& inv, std::optional<MenuKind> kind, const json& options,
                          std::string_view where, int depth = 0);

// Items given as resource ids, as {rid}, or as the options of new items.
Result<std::vector<NodePtr>> item_list(const Invocation& inv, const json& list,
                                       std::string_view where, int depth = 0) {
    // Bounds the recursion on JSON a page supplies. The outermost list has depth 0, a list inside
    // one of its items has depth 1, and so on; with a limit of 2, lists at depths 0 and 1 pass and
    // one at depth 2 is refused.
    if (depth >= max_menu_depth) {
        return err(invalid_args_text(
            inv.command, where,
            "menus nest at most " + std::to_string(max_menu_depth) + " levels deep"));
    }
    if (!list.is_array()) {
        return err(invalid_args_text(inv.command, where, invalid_type_text(list, "a sequence")));
    }
    std::vector<NodePtr> items;
    for (const json& entry : list) {
        const json* rid = nullptr;
        // Any number is taken as an id here, even -1 or 1.5, so that rid_value refuses it with its
        // more precise message.
        if (entry.is_number()) rid = &entry;
        // A "rid" key wins over whatever else the object holds: the existing node is used and the
        // other keys are ignored.
        if (entry.is_object() && entry.contains("rid")) rid = &entry["rid"];
        if (rid) {
            Rid id = TRY(rid_value(inv, where, *rid));
            items.push_back(TRY(node_by_rid(inv, id)));
            continue;
        }
        if (!entry.is_object()) {
            return err(invalid_args_text(
                inv.command, where, invalid_type_text(entry, "a resource id or item options")));
        }
        std::optional<MenuKind> kind;
        if (auto it = entry.find("kind"); it != entry.end()) {
            // The type test must come first, since get would throw on a value that is not a
            // string. A null kind is an error here, unlike the null option fields that
            // Fields::find skips. The assignment in the condition keeps the parsed kind for
            // make_node.
            if (!it->is_string() || !(kind = menu_kind_from_name(it->get<std::string>()))) {
                return err(
                    invalid_args_text(inv.command, where, "unknown menu kind " + it->dump()));
            }
        }
        // A kind left empty is worked out by make_node from the other options. Nested items go one
        // level deeper than this list.
        items.push_back(TRY(make_node(inv, kind, entry, where, depth + 1)));
    }
    return items;
}

// Without a kind, the options tell: items make a Submenu, checked a Check, icon an Icon, item a
// Predefined one; anything else is a MenuItem.
MenuKind implied_kind(const Fields& f) {
    // The order decides when several keys are present: options with both "checked" and "icon" make
    // a Check.
    if (f.find("items")) return MenuKind::Submenu;
    if (f.find("checked")) return MenuKind::Check;
    if (f.find("icon")) return MenuKind::Icon;
    if (f.find("item")) return MenuKind::Predefined;
    return MenuKind::MenuItem;
}

Result<NodePtr> make_node(const Invocation& inv, std::optional<MenuKind> kind, const json& options,
                          std::string_view where, int depth) {
    // Builds a node and all new nodes below it without touching the resource table. Any error
    // drops the partly built tree, and the caller registers a finished one with register_new.
    Fields f(inv, where, options);
    auto node = std::make_shared<MenuNode>(kind.value_or(implied_kind(f)));
    auto id = TRY(f.text("id"));
    auto text = TRY(f.text("text"));
    auto enabled = TRY(f.flag("enabled"));
    auto checked = TRY(f.flag("checked"));
    auto accelerator = TRY(f.text("accelerator"));
    // An empty accelerator means none. The parse only tests the text, and the page's own spelling
    // is what the node keeps.
    if (accelerator && !accelerator->empty()) {
        if (auto parsed = gtk_accelerator(*accelerator); !parsed)
            return f.bad("accelerator", parsed.error());
        node->accelerator = *accelerator;
    }
    node->text = text.value_or("");
    node->enabled = enabled.value_or(true);
    node->checked = checked.value_or(false);

    if (node->kind == MenuKind::Predefined) {
        auto which = TRY(f.text("item"));
        // Both a missing "item" and an unknown name end in the error below, the first shown as
        // null and the second quoted as JSON.
        auto item = which ? predefined_from_name(*which) : std::nullopt;
        if (!item)
            return f.bad("item",
                         "unknown predefined item " + (which ? json(*which).dump() : "null"));
        node->predefined = *item;
        // Only a missing text gets the standard label; an explicit empty string is kept as the
        // page gave it.
        if (!text) node->text = predefined_text(*item);
    }
    if (const json* icon = f.find("icon")) {
        Rid rid = TRY(rid_value(inv, where, *icon));
        auto image = resource_table(inv.app)->get_as<ImageResource>(rid);
        if (!image) return err(invalid_rid_text(rid));
        // The node shares the pixels and not the resource, so the page may close the image
        // afterwards without the icon being lost.
        node->icon = image->data();
    }
    if (const json* items = f.find("items")) {
        if (!node->holds_items())
            return f.bad("items",
                         "a " + std::string(menu_kind_name(node->kind)) + " holds no items");
        // The whole list is built before it is inserted, so a bad entry deep in the options fails
        // this node as well.
        TRY(node->insert(0, TRY(item_list(inv, *items, where, depth))));
    }
    if (id) node->id = *id;
    return node;
}

// Gives the new nodes of a finished tree their resource ids, and their ids where the page gave
// none. Done last, so a refused call leaves no resources behind.
void register_new(const Invocation& inv, const NodePtr& node) {
    // A non-zero rid marks a node that was registered earlier, such as an item passed by id. It
    // keeps its id, and the walk does not go into its children.
    if (node->rid != 0) return;
    node->rid = resource_table(inv.app)->add(node);
    // Uses the id just assigned, so it must follow add: a node with rid 7 and no id of its own
    // gets "7". An id given as an empty string is replaced in the same way.
    if (node->id.empty()) node->id = std::to_string(node->rid);
    for (const auto& child : node->children) register_new(inv, child);
}

json created(const Invocation& inv, const NodePtr& node) {
    register_new(inv, node);
    return json{{"rid", node->rid}, {"id", node->id}};
}

Result<json> new_menu(const Invocation& inv) {
    std::string_view kind_text = TRY(arg_text(inv, "kind"));
    auto kind = menu_kind_from_name(kind_text);
    if (!kind)
        return err(invalid_args_text(inv.command, "kind",
                                     "unknown menu kind \"" + std::string(kind_text) + "\""));
    const json* options = TRY(arg_value(inv, "options"));
    // Static, so the reference taken on the next line has an object to refer to when the page sent
    // no options.
    static const json none = json::object();
    const json& given = options ? *options : none;
    if (!given.is_object()) {
        return err(invalid_args_text(inv.command, "options", invalid_type_text(given, "a map")));
    }
    // TRY is evaluated before created() is entered, so options that are refused never reach the
    // resource table.
    return created(inv, TRY(make_node(inv, kind, given, "options")));
}

// Builds the menu from the same kind of options a page would send, so it takes the path of
// new_menu. The entries name no kind; their "item" key makes each a Predefined one with its
// standard text.
Result<json> create_default(const Invocation& inv) {
    const json options = {
        {"items", json::array({{{"kind", "Submenu"},
                                {"text", "Edit"},
                                {"items", json::array({
                                              {{"item", "Undo"}},
                                              {{"item", "Redo"}},
                                              {{"item", "Separator"}},
                                              {{"item", "Cut"}},
                                              {{"item", "Copy"}},
                                              {{"item", "Paste"}},
                                              {{"item", "SelectAll"}},
                                          })}}})},
    };
    return created(inv, TRY(make_node(inv, MenuKind::Menu, options, "options")));
}

Result<std::size_t> position_arg(const Invocation& inv) {
    return static_cast<std::size_t>(TRY(arg_u32(inv, "position")));
}

// Handles each command that alters a menu's list of children. The removals return early; append,
// prepend and insert share the rest and differ only in the position. In every branch the model
// changes first and refresh_items follows.
Result<json> change_items(std::string_view command, const Invocation& inv, const NodePtr& menu) {
    if (command == "remove") {
        NodePtr item = TRY(node_by_rid(inv, TRY(arg_rid(inv, "item"))));
        TRY(menu->remove(item.get()));
        refresh_items(*menu);
        return json(nullptr);
    }
    if (command == "remove_at") {
        NodePtr removed = menu->remove_at(TRY(position_arg(inv)));
        // Nothing removed is answered with null and not with an error, and the widgets are left
        // alone because the model did not change.
        if (!removed) return json(nullptr);
        refresh_items(*menu);
        return share(inv, removed);
    }
    const json* list = TRY(arg_value(inv, "items"));
    if (!list) return err(missing_key_text(inv, "items"));
    // Prepend keeps this 0. On a menu with 3 children append uses 3, and insert takes the number
    // from the page.
    std::size_t position = 0;
    if (command == "append") position = menu->children.size();
    if (command == "insert") position = TRY(position_arg(inv));
    // All entries are resolved or built before the menu is touched, so one bad entry leaves the
    // menu as it was.
    auto items = TRY(item_list(inv, *list, "items"));
    TRY(menu->insert(position, items));
    // Comes after the insert, so a refused insert leaves no resources behind, and before the
    // refresh, so the new nodes have their ids by then.
    for (const auto& item : items) register_new(inv, item);
    refresh_items(*menu);
    return json(nullptr);
}

Error unsupported(const MenuNode& node, std::string_view command) {
    return err("a " + std::string(menu_kind_name(node.kind)) + " has no `" + std::string(command) +
               "`");
}

// Reads or changes one property. The getters return from their own branch; the setters change the
// model and then fall through to the shared refresh at the end. A refused argument returns before
// the node is changed.
Result<json> item_property(std::string_view command, const Invocation& inv, const NodePtr& node) {
    const MenuKind k = node->kind;
    const bool has_text = k != MenuKind::Menu;
    // Predefined items are missing here, so they have a text that can be read and set but no
    // enabled state. A Menu has neither, and a Submenu has a state but no accelerator.
    const bool has_state = k == MenuKind::Submenu || k == MenuKind::MenuItem ||
                           k == MenuKind::Check || k == MenuKind::Icon;
    const bool has_accel = k == MenuKind::MenuItem || k == MenuKind::Check || k == MenuKind::Icon;
    if (command == "text") {
        if (!has_text) return unsupported(*node, command);
        return json(node->text);
    }
    if (command == "is_enabled") {
        if (!has_state) return unsupported(*node, command);
        return json(node->enabled);
    }
    if (command == "is_checked") {
        if (k != MenuKind::Check) return unsupported(*node, command);
        return json(node->checked);
    }
    if (command == "set_text") {
        if (!has_text) return unsupported(*node, command);
        node->text = std::string(TRY(arg_text(inv, "text")));
    } else if (command == "set_enabled") {
        if (!has_state) return unsupported(*node, command);
        node->enabled = TRY(arg_bool(inv, "enabled"));
    } else if (command == "set_checked") {
        if (k != MenuKind::Check) return unsupported(*node, command);
        node->checked = TRY(arg_bool(inv, "checked"));
    } else if (command == "set_accelerator") {
        if (!has_accel) return unsupported(*node, command);
        // A missing or null accelerator becomes "", which skips the parse and clears the one the
        // node had.
        std::string value = TRY(arg_optional_text(inv, "accelerator")).value_or("");
        if (!value.empty()) {
            if (auto parsed = gtk_accelerator(value); !parsed) {
                return err(invalid_args_text(inv.command, "accelerator", parsed.error()));
            }
        }
        node->accelerator = std::move(value);
    } else if (command == "set_icon") {
        if (k != MenuKind::Icon) return unsupported(*node, command);
        // No icon id is a valid request and removes the current icon; an id that is given must
        // name an image.
        auto rid = TRY(arg_optional_u32(inv, "icon"));
        if (rid) {
            auto image = resource_table(inv.app)->get_as<ImageResource>(*rid);
            if (!image) return err(invalid_rid_text(*rid));
            node->icon = image->data();
        } else {
            node->icon.reset();
        }
    } else {
        return err("unknown menu command");
    }
    refresh_widgets(*node);
    return json(nullptr);
}

// Serves popup and set_as_window_menu. The arguments are checked before the window is looked up,
// so an error about them comes first.
Result<json> show(std::string_view command, Invocation& inv, const NodePtr& menu) {
    if (!menu->holds_items()) return unsupported(*menu, command);
    std::string label = TRY(arg_target_label(inv));
    // Stays empty for set_as_window_menu and for a popup without "at", and popup_menu is then
    // called with no position.
    std::optional<PhysicalPoint> at;
    if (command == "popup") {
        if (const json* v = TRY(arg_value(inv, "at"))) {
            const json& p = *v;
            // The contains tests must come before p["x"] and p["y"], because indexing a const JSON
            // object with a missing key is undefined.
            if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() ||
                !p["y"].is_number()) {
                return err(invalid_args_text(inv.command, "at", "expected {x, y} numbers"));
            }
            at = PhysicalPoint{p["x"].get<double>(), p["y"].get<double>()};
        }
    }
    auto window = inv.app.get_window(label);
    if (!window) {
        // The wording depends on who was asked for: the calling page's own label gives the webview
        // message, and another label gives "not found".
        if (label == inv.window_label) return err("current webview is not a WebviewWindow");
        return err("window `" + label + "` not found");
    }
    // Two outcomes are kept apart: TRY on with_window catches a failure to run on the window, and
    // the later TRY on `done` catches a failure of the menu call itself. The lambda captures
    // locals by reference, so this relies on with_window running it before it returns.
    Status done;
    TRY(window->with_window([&](Window& w) {
        done = command == "popup" ? popup_menu(inv.app, menu, w.gtk_window(), label, at)
                                  : set_window_menu(inv.app, menu, w);
    }));
    TRY(std::move(done));
    return json(nullptr);
}

bool make_menu(std::string_view command, Invocation& inv) {
    answer(inv, command == "new" ? new_menu(inv) : create_default(inv));
    return true;
}

// No application-wide or platform menus on this desktop: the window menu is the one.
bool nothing(std::string_view, Invocation& inv) {
    inv.responder.resolve_null();
    return true;
}

using NodeCommand = Result<json> (*)(std::string_view command, Invocation& inv,
                                     const NodePtr& node);

// The commands on one menu or item, named by `rid`.
template <NodeCommand run>
bool on_node(std::string_view command, Invocation& inv) {
    // An unreadable or unknown rid is rejected here, so each `run` function gets a node that
    // exists. Because `run` is a template argument, on_node<show> is a plain function that fits
    // the command table.
    auto node = node_arg(inv);
    if (!node) return reject(inv, node.error());
    answer(inv, run(command, inv, *node));
    return true;
}

// Adapts change_items to the NodeCommand signature; property() does the same for item_property.
Result<json> change(std::string_view command, Invocation& inv, const NodePtr& menu) {
    return change_items(command, inv, menu);
}

Result<json> property(std::string_view command, Invocation& inv, const NodePtr& node) {
    return item_property(command, inv, node);
}

Result<json> items(std::string_view command, Invocation& inv, const NodePtr& node) {
    if (!node->holds_items()) return unsupported(*node, command);
    json out = json::array();
    // Sharing restores each child's id in the resource table, so every rid in the answer can be
    // used in the next call even if the page had closed it.
    for (const auto& child : node->children) out.push_back(share(inv, child));
    return out;
}

Result<json> get(std::string_view, Invocation& inv, const NodePtr& node) {
    auto id = TRY(arg_text(inv, "id"));
    // An id that is not found is an ordinary answer, null, and not an error.
    NodePtr found = node->find(id);
    return found ? share(inv, found) : json(nullptr);
}

// Several names share a handler that branches on the command text, so a new name needs a branch as
// well. Without one, on_node<change> would act as prepend, on_node<show> would set the window
// menu, and on_node<property> would answer "unknown menu command".
constexpr BuiltinCommand commands[] = {
    {"append", on_node<change>},
    {"create_default", make_menu},
    {"get", on_node<get>},
    {"insert", on_node<change>},
    {"is_checked", on_node<property>},
    {"is_enabled", on_node<property>},
    {"items", on_node<items>},
    {"new", make_menu},
    {"popup", on_node<show>},
    {"prepend", on_node<change>},
    {"remove", on_node<change>},
    {"remove_at", on_node<change>},
    {"set_accelerator", on_node<property>},
    {"set_as_app_menu", nothing},
    {"set_as_help_menu_for_nsapp", nothing},
    {"set_as_window_menu", on_node<show>},
    {"set_as_windows_menu_for_nsapp", nothing},
    {"set_checked", on_node<property>},
    {"set_enabled", on_node<property>},
    {"set_icon", on_node<property>},
    {"set_text", on_node<property>},
    {"text", on_node<property>},
};

// Names every command of the table above, including those that only answer null.
constexpr std::string_view defaults[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

}  // namespace

const CommandSet menu_set{"menu", commands, defaults};

}  // namespace trellis::plugins
