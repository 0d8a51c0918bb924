// The page API's entry point, living in the web process. It is installed into the top frame of
// every new document and holds that document's address, so each call carries the address of the
// document that made it: not the one the view is loading, not the one that comes after it, also
// when the call comes from a document that is leaving or was restored from the back/forward
// cache. The UI process judges the call by that address alone.

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>

#include "framework/glib_ptr.h"
#include "framework/ipc_wire.h"

namespace {

namespace wire = trellis::ipc_wire;

// One document's entry point: the page it lives in and the address it was made for.
struct DocumentEntry {
    WebKitWebExtension* extension;
    guint64 page_id;
    std::string address;
};

// A call waiting for the UI process.
struct PendingCall {
    trellis::GObjectPtr<JSCValue> resolve;
    trellis::GObjectPtr<JSCValue> reject;
};

GVariant* bytes_variant(char* owned_text) {
    return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned_text, std::strlen(owned_text),
                                   TRUE, g_free, owned_text);
}

GVariant* payload_variant(JSCValue* args, gboolean* is_bytes, JSCContext* context) {
    *is_bytes = FALSE;
    if (jsc_value_is_undefined(args)) return bytes_variant(g_strdup("{}"));
    if (jsc_value_is_typed_array(args) || jsc_value_is_array_buffer(args)) {
        gsize size = 0;
        const void* data = nullptr;
        if (jsc_value_is_typed_array(args)) {
            gsize length = 0;
            data = jsc_value_typed_array_get_data(args, &length);
            size = jsc_value_typed_array_get_size(args);
        } else {
            data = jsc_value_array_buffer_get_data(args, &size);
        }
        *is_bytes = TRUE;
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
    }
    // JSON escapes NUL and lone surrogates, so the text carries every string whole.
    char* text = jsc_value_to_json(args, 0);
    if (text) return bytes_variant(text);
    if (jsc_context_get_exception(context)) return nullptr;
    return bytes_variant(g_strdup("{}"));  // nothing JSON can say, such as a function
}

void call_with(JSCValue* function, JSCValue* argument) {
    g_autoptr(JSCValue) result =
        jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    // No reply: the call was dropped unanswered (the shell is ending); the promise stays open.
    if (!reply) return;
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::reply_type))) return;
    gboolean ok = FALSE;
    g_autoptr(GVariant) body = nullptr;
    g_variant_get(params, "(b@ay)", &ok, &body);
    gsize size = 0;
    const auto* data_bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
    JSCContext* context = jsc_value_get_context(call->resolve.get());
    if (ok) {
        std::string text(data_bytes, size);
        g_autoptr(JSCValue) value = jsc_value_new_from_json(context, text.c_str());
        if (!value) value = jsc_value_new_null(context);
        call_with(call->resolve.get(), value);
    } else {
        g_autoptr(GBytes) bytes = g_bytes_new(data_bytes, size);
        g_autoptr(JSCValue) message = jsc_value_new_string_from_bytes(context, bytes);
        call_with(call->reject.get(), message);
    }
}

// invoke(command, args, resolve, reject): the page API wraps it in a promise.
void on_invoke(JSCValue* command, JSCValue* args, JSCValue* resolve, JSCValue* reject,
               gpointer data) {
    const auto& entry = *static_cast<const DocumentEntry*>(data);
    JSCContext* context = jsc_value_get_context(command);
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) {
        jsc_context_throw(context, "invalid IPC message");
        return;
    }
    auto fail = [&](const char* text) {
        g_autoptr(JSCValue) message = jsc_value_new_string(context, text);
        call_with(reject, message);
    };
    WebKitWebPage* page = webkit_web_extension_get_page(entry.extension, entry.page_id);
    if (!page) return fail("invalid IPC message");

    char* command_json = jsc_value_to_json(command, 0);
    if (!command_json) {
        jsc_context_clear_exception(context);
        command_json = g_strdup("null");
    }
    GVariant* command_bytes = bytes_variant(command_json);
    gboolean is_bytes = FALSE;
    GVariant* payload = payload_variant(args, &is_bytes, context);
    if (!payload) {
        // What JSON.stringify throws (a cycle, a BigInt): the page's promise rejects with it.
        JSCException* exception = jsc_context_get_exception(context);
        std::string text = exception ? jsc_exception_get_message(exception) : "invalid IPC message";
        jsc_context_clear_exception(context);
        g_variant_unref(g_variant_ref_sink(command_bytes));
        return fail(text.c_str());
    }
    GVariant* params =
        g_variant_new("(@ayb@ays)", command_bytes, is_bytes, payload, entry.address.c_str());
    auto call = std::make_unique<PendingCall>(PendingCall{
        trellis::GObjectPtr<JSCValue>::ref(resolve), trellis::GObjectPtr<JSCValue>::ref(reject)});
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::call_name, params),
                                         nullptr, on_reply, call.release());
}

void free_entry(gpointer data) {
    std::unique_ptr<DocumentEntry>(static_cast<DocumentEntry*>(data));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer extension) {
    // Frames get no entry point: only the top document may call the shell.
    if (!webkit_frame_is_main_frame(frame)) return;
    // The window object is cleared as the new document commits: the frame's address is then the
    // document's own. (Later, while another navigation is pending, it is already the next one.)
    const char* address = webkit_frame_get_uri(frame);
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto entry = std::make_unique<DocumentEntry>(DocumentEntry{
        WEBKIT_WEB_EXTENSION(extension), webkit_web_page_get_id(page), address ? address : ""});
    g_autoptr(JSCValue) function = jsc_value_new_function(
        context, wire::entry_point, G_CALLBACK(on_invoke), entry.release(), free_entry, G_TYPE_NONE,
        4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, wire::entry_point,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), extension);
}
