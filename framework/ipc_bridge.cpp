// Page calls arrive as script messages with reply. Each carries the per-process key that only the
// top frame's injected page API knows, so frames cannot call commands.

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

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

// A string value with its exact length (a JavaScript string may hold NUL).
std::string string_value(JSCValue* value) {
    GBytesPtr utf8(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(utf8.get(), &size));
    return std::string(data, size);
}

// Raw bytes sent as a string of code points 0-255; none when one is larger.
std::optional<std::vector<std::uint8_t>> bytes_of_byte_string(JSCValue* value) {
    GBytesPtr utf8(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* p = static_cast<const unsigned char*>(g_bytes_get_data(utf8.get(), &size));
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (gsize i = 0; i < size;) {
        if (p[i] < 0x80) {
            out.push_back(p[i++]);
        } else if ((p[i] == 0xC2 || p[i] == 0xC3) && i + 1 < size && (p[i + 1] & 0xC0) == 0x80) {
            out.push_back(static_cast<std::uint8_t>(((p[i] & 0x03) << 6) | (p[i + 1] & 0x3F)));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The arguments of a message: raw bytes under "b"; one string member as "sk" and "sv"; else a
// JSON text under "a" (absent: {}).
Result<Payload> read_payload(JSCValue* message) {
    // Most calls carry no bytes: asking first spares a value wrapper, which costs microseconds.
    if (jsc_value_object_has_property(message, "b")) {
        auto bytes = property(message, "b");
        if (!bytes || !jsc_value_is_string(bytes.get())) return err("invalid IPC message");
        auto data = bytes_of_byte_string(bytes.get());
        if (!data) return err("invalid IPC message");
        return Payload(std::move(*data));
    }
    if (jsc_value_object_has_property(message, "sk")) {
        auto key = string_property(message, "sk");
        auto value = property(message, "sv");
        if (!key || !value || !jsc_value_is_string(value.get())) return err("invalid IPC message");
        nlohmann::json object = nlohmann::json::object();
        object.emplace(std::move(*key), string_value(value.get()));
        return Payload(std::move(object));
    }
    auto args = property(message, "a");
    if (!args || jsc_value_is_undefined(args.get())) return Payload();
    if (!jsc_value_is_string(args.get())) return err("invalid IPC message");
    GCharPtr text(jsc_value_to_string(args.get()));
    const std::string_view body(text.get());
    auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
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
