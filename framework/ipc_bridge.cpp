// Page calls arrive as script messages with reply. Each carries the per-process key that only the
// top frame's injected page API knows, so frames cannot call commands.

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "framework/app_shared.h"
#include "framework/invocation.h"
#include "framework/main_thread.h"

namespace trellis {

namespace {

// Answers one page promise. WebKit objects are touched and released on the main thread only.
class WebKitReplySink : public ReplySink, public std::enable_shared_from_this<WebKitReplySink> {
public:
    WebKitReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))) {}

    ~WebKitReplySink() override {
        auto release = [reply = m_reply, context = m_context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_main_thread()) {
            release();
        } else {
            post_to_main(release);
        }
    }

    void send_value(std::string json_text) override {
        on_main([self = shared_from_this(), text = std::move(json_text)] {
            JSCValue* value = jsc_value_new_from_json(self->m_context, text.c_str());
            if (!value) value = jsc_value_new_null(self->m_context);
            webkit_script_message_reply_return_value(self->m_reply, value);
            g_object_unref(value);
        });
    }

    void send_error(std::string message) override {
        on_main([self = shared_from_this(), text = std::move(message)] {
            webkit_script_message_reply_return_error_message(self->m_reply, text.c_str());
        });
    }

private:
    template <class F>
    static void on_main(F fn) {
        if (on_main_thread()) {
            fn();
        } else {
            post_to_main(std::move(fn));
        }
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
    return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    auto v = property(object, name);
    if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(v.get()));
    return std::string(text.get());
}

// The arguments of a message: raw bytes under "b", else a JSON text under "a" (absent: {}).
Result<Payload> read_payload(JSCValue* message) {
    auto bytes = property(message, "b");
    if (bytes && jsc_value_is_typed_array(bytes.get())) {
        gsize length = 0;
        auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes.get(), &length));
        std::size_t size = jsc_value_typed_array_get_size(bytes.get());
        return Payload(std::vector<std::uint8_t>(data, data + (data ? size : 0)));
    }
    auto args = property(message, "a");
    if (!args || jsc_value_is_undefined(args.get())) return Payload();
    if (!jsc_value_is_string(args.get())) return err("invalid IPC message");
    GCharPtr text(jsc_value_to_string(args.get()));
    auto parsed = nlohmann::json::parse(text.get(), text.get() + std::strlen(text.get()), nullptr,
                                        false);
    if (parsed.is_discarded()) return err("invalid IPC message: the arguments are not JSON");
    return Payload(std::move(parsed));
}

void route(AppShared& app, Invocation inv) {
    Responder responder = inv.responder;
    std::string command = inv.command;
    bool handled = false;
    constexpr std::string_view plugin_prefix = "plugin:";
    std::string_view name = command;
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

gboolean on_message(AppShared& app, const std::string& label, JSCValue* message,
                    WebKitScriptMessageReply* reply) {
    Responder responder(std::make_shared<WebKitReplySink>(reply, jsc_value_get_context(message)));
    if (!jsc_value_is_object(message) || string_property(message, "k") != app.ipc_key) {
        responder.reject("invalid IPC message");
        return TRUE;
    }
    auto command = string_property(message, "c");
    if (!command) {
        responder.reject("invalid IPC message: no command");
        return TRUE;
    }
    auto payload = read_payload(message);
    if (!payload) {
        responder.reject(payload.error());
        return TRUE;
    }
    WindowEntry* entry = app.find_window(label);
    if (!entry) {
        responder.reject("current webview is not a WebviewWindow");
        return TRUE;
    }
    const char* uri = webkit_web_view_get_uri(entry->webview);
    Invocation inv;
    inv.command = std::move(*command);
    inv.payload = std::move(payload).value();
    inv.window_label = label;
    inv.webview_label = label;
    inv.page_url = uri ? uri : "";
    inv.app = App(app.shared_from_this());
    inv.responder = responder;

    CallOrigin origin{inv.window_label, inv.webview_label, inv.page_url};
    if (!command_allowed(app.context.grants, inv.command, origin)) {
        responder.reject(acl_refusal(inv.command));
        return TRUE;
    }
    route(app, std::move(inv));
    return TRUE;
}

}  // namespace

void connect_ipc(AppShared& app, WindowEntry& entry) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        entry.content.get(), ipc_handler_name, nullptr);
    std::weak_ptr<AppShared> weak = app.shared_from_this();
    std::string label = entry.label;
    std::string signal = std::string("script-message-with-reply-received::") + ipc_handler_name;
    entry.signals.push_back(
        connect_signal<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
            entry.content.get(), signal.c_str(),
            [weak, label](WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply) -> gboolean {
                auto app = weak.lock();
                if (!app) return FALSE;
                return on_message(*app, label, message, reply);
            }));
}

}  // namespace trellis
