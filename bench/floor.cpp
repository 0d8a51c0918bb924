// The floor of the whole-program figures: a bare GTK window with one WebKitGTK web view and one
// script-message handler with reply, nothing else. It loads one page, prints the monotonic time of
// its load-finished event, answers "tts_available" like the shell's cached answer, and takes chunk
// strings out of the message and discards them.
//
//   bench_floor URL [--trust CERT_FILE]
//
// Messages have the shell's shape: {k, c, a: JSON text}. Only "c" and, for chunks, "a" are read.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr const char* handler_name = "trellis";

unsigned long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(ts.tv_nsec);
}

unsigned long long chunk_chars = 0;

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
    JSCContext* context = jsc_value_get_context(message);
    g_autoptr(JSCValue) command = jsc_value_object_get_property(message, "c");
    g_autofree char* name = jsc_value_to_string(command);
    g_autoptr(JSCValue) answer = nullptr;
    if (std::strcmp(name, "telvo_brindo_chunk") == 0) {
        // What WebKit hands over: the argument text as one C string, then dropped.
        g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "a");
        g_autofree char* text = jsc_value_to_string(args);
        chunk_chars += std::strlen(text);
        answer = jsc_value_new_number(context, static_cast<double>(chunk_chars));
    } else if (std::strcmp(name, "telvo_brindo_begin") == 0) {
        chunk_chars = 0;
        answer = jsc_value_new_string(context, "/dev/null");
    } else {
        answer = jsc_value_new_boolean(context, TRUE);
    }
    webkit_script_message_reply_return_value(reply, answer);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("load-finished %llu\n", monotonic_ns());
    std::fflush(stdout);
}

void trust_certificate(WebKitWebContext* context, const char* file, const char* url) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsCertificate) cert = g_tls_certificate_new_from_file(file, &error);
    if (!cert) {
        std::fprintf(stderr, "bench_floor: cannot read %s: %s\n", file, error->message);
        return;
    }
    g_autoptr(GUri) uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    if (uri && g_uri_get_host(uri)) {
        webkit_web_context_allow_tls_certificate_for_host(context, cert, g_uri_get_host(uri));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--trust")) {
        std::fprintf(stderr, "usage: bench_floor URL [--trust CERT_FILE]\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    const char* url = argv[1];

    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc == 4) trust_certificate(context, argv[3], url);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                           nullptr);
    g_autofree char* signal =
        g_strconcat("script-message-with-reply-received::", handler_name, nullptr);
    g_signal_connect(content, signal, G_CALLBACK(on_message), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
