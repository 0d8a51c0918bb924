// Page calls arrive as user messages from the web process extension, each with the address of
// the document that made it. That address, never the view's current one, is what the grant check
// and every later decision about the call read.

#include <nlohmann/json.hpp>

#include <string_view>

#include "framework/app_shared.h"
#include "framework/invocation.h"
#include "framework/ipc_message.h"
#include "framework/ipc_wire.h"
#include "framework/main_thread.h"

namespace trellis {

namespace {

// Answers one page promise. WebKit objects are touched and released on the main thread only.
class UserMessageReplySink : public ReplySink,
                             public std::enable_shared_from_this<UserMessageReplySink> {
  public:
    // The message is borrowed for the length of the signal; a reference of our own lets the answer
    // come after the handler has returned.
    explicit UserMessageReplySink(WebKitUserMessage* message)
        : m_message(GObjectPtr<WebKitUserMessage>::ref(message)) {}

    ~UserMessageReplySink() override {
        // The last owner may be a worker thread. Moving the reference into a posted callable
        // leaves the unref to whoever frees that callable; on the main thread the member's own
        // destructor does it.
        if (!on_main_thread()) post_to_main([message = std::move(m_message)] {});
    }

    void send_value(std::string json_text) override { send(true, std::move(json_text)); }
    void send_error(std::string message) override { send(false, std::move(message)); }

  private:
    void send(bool ok, std::string body) {
        // self keeps the sink, and with it m_message, alive until the reply has gone out, even if
        // each Responder is gone by then.
        auto reply = [self = shared_from_this(), ok, text = std::move(body)] {
            // The text is copied into the variant. The variants and the new message start out
            // floating and are taken over by the call they are passed to, so nothing is unreffed
            // here.
            GVariant* bytes =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
            webkit_user_message_send_reply(
                self->m_message.get(),
                webkit_user_message_new(ipc_wire::reply_name, g_variant_new("(b@ay)", ok, bytes)));
        };
        if (on_main_thread()) {
            reply();
        } else {
            post_to_main(std::move(reply));
        }
    }

    GObjectPtr<WebKitUserMessage> m_message;
};

// The view points into the variant's own data and is valid only while the variant lives.
std::string_view bytes_of(GVariant* array) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(array, &size, 1);
    return {static_cast<const char*>(data), size};
}

void route(AppShared& app, Invocation inv) {
    // Both are copied before inv is handed on: a handler may move the invocation away, as
    // await_blocking does, and the answer at the end still needs them.
    Responder responder = inv.responder;
    std::string command = inv.command;
    bool handled = false;
    constexpr std::string_view plugin_prefix = "plugin:";
    std::string_view name = command;
    // "plugin:files|read" gives rest "files|read" and bar 5, so the handler of "files" is called
    // with "read". With no bar or an unknown plugin the command counts as not found; app.invoke is
    // not tried for a prefixed name.
    if (name.substr(0, plugin_prefix.size()) == plugin_prefix) {
        std::string_view rest = name.substr(plugin_prefix.size());
        std::size_t bar = rest.find('|');
        if (bar != std::string_view::npos) {
            auto it = app.plugins.find(rest.substr(0, bar));
            if (it != app.plugins.end()) handled = it->second(rest.substr(bar + 1), inv);
        }
    } else if (app.invoke) {
        handled = app.invoke(inv);
    }
    if (!handled) responder.reject(not_found_text(command));
}

gboolean on_message(AppShared& app, const std::string& label, WebKitUserMessage* message) {
    // FALSE leaves a message of another name to other handlers. From here on the result is TRUE,
    // because the sink now holds the message and answers it, at once or later.
    if (std::string_view(webkit_user_message_get_name(message)) != ipc_wire::call_name) {
        return FALSE;
    }
    Responder responder(std::make_shared<UserMessageReplySink>(message));
    GVariant* params = webkit_user_message_get_parameters(message);
    // The child reads and typed getters below rely on this check of the whole tuple type.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(ipc_wire::call_type))) {
        responder.reject("invalid IPC message");
        return TRUE;
    }
    GVariantPtr command_json(g_variant_get_child_value(params, 0));
    GVariantPtr is_bytes(g_variant_get_child_value(params, 1));
    GVariantPtr payload(g_variant_get_child_value(params, 2));
    GVariantPtr document(g_variant_get_child_value(params, 3));
    // A second reference to the payload variant travels with the call, so a string member read in
    // place stays valid after the local GVariantPtr is gone.
    std::shared_ptr<const void> owner(g_variant_ref(payload.get()), g_variant_unref);
    auto call = read_page_call(bytes_of(command_json.get()), g_variant_get_boolean(is_bytes.get()),
                               bytes_of(payload.get()), std::move(owner));
    if (!call) {
        responder.reject(call.error());
        return TRUE;
    }
    if (!app.find_window_on_main(label)) {
        responder.reject("current webview is not a WebviewWindow");
        return TRUE;
    }
    Invocation inv;
    inv.command = std::move(call->command);
    inv.payload = std::move(call->payload);
    inv.window_label = label;
    inv.webview_label = label;
    inv.page_url = g_variant_get_string(document.get(), nullptr);
    inv.app = App(app.shared_from_this());
    // This copy shares its state with the local responder, so a refusal below and a handler's
    // answer count as the same single answer.
    inv.responder = responder;

    // The check sees the full command name, plugin prefix included, and has to come before route,
    // which takes the invocation away.
    CallOrigin origin{inv.window_label, inv.webview_label, inv.page_url};
    if (!command_allowed(app.context.grants, inv.command, origin)) {
        responder.reject(acl_refusal(inv.command));
        return TRUE;
    }
    route(app, std::move(inv));
    return TRUE;
}

}  // namespace

void connect_ipc(AppShared& app, Window& window) {
    // The handler does not keep the application alive. lock() holds it for the length of one
    // message, and after its end messages are left unhandled.
    std::weak_ptr<AppShared> weak = app.shared_from_this();
    std::string label = window.label();
    window.keep(connect_signal<gboolean(WebKitWebView*, WebKitUserMessage*)>(
        window.view(), "user-message-received",
        [weak, label](WebKitWebView*, WebKitUserMessage* message) -> gboolean {
            auto app = weak.lock();
            if (!app) return FALSE;
            return on_message(*app, label, message);
        }));
}

}  // namespace trellis
