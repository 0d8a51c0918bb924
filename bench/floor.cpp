// The floor of the whole-program figures: a bare GTK window with one WebKitGTK web view that takes
// page calls as the shell's own transport brings them (the web process extension beside it sends
// each call as a user message), and nothing else. It loads one page, prints the monotonic time of
// its load-finished event, answers "tts_available" like the shell's cached answer, and writes
// each chunk's text, as it came, to a file: the least any program does with a download.
//
//   bench_floor URL [--trust CERT_FILE]
//
// Pages call window.__trellis_ipc(command, args, resolve, reject) themselves: the floor has no page
// API. Only the command's text and, for chunks, the arguments' size are read.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

unsigned long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(ts.tv_nsec);
}

unsigned long long chunk_chars = 0;
int chunk_file = -1;

GVariant* reply_body(const char* text) {
    return g_variant_new("(b@ay)", TRUE,
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, strlen(text), 1));
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    GVariant* params = webkit_user_message_get_parameters(message);
    g_autoptr(GVariant) command = g_variant_get_child_value(params, 0);
    g_autoptr(GVariant) args = g_variant_get_child_value(params, 2);
    gsize name_size = 0, args_size = 0;
    const char* name = static_cast<const char*>(g_variant_get_fixed_array(command, &name_size, 1));
    std::string_view called(name, name_size);
    GVariant* body = nullptr;
    char number[32];
    if (called == "\"telvo_brindo_chunk\"") {
        const char* data = static_cast<const char*>(g_variant_get_fixed_array(args, &args_size, 1));
        if (chunk_file >= 0 && write(chunk_file, data, args_size) < 0) std::perror("bench_floor");
        chunk_chars += args_size;
        std::snprintf(number, sizeof number, "%llu", chunk_chars);
        body = reply_body(number);
    } else if (called == "\"telvo_brindo_begin\"") {
        chunk_chars = 0;
        if (chunk_file >= 0) close(chunk_file);
        g_autofree char* path = g_build_filename(g_get_tmp_dir(), "bench-floor-chunks", nullptr);
        chunk_file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        body = reply_body("\"/dev/null\"");
    } else {
        body = reply_body("true");
    }
    webkit_user_message_send_reply(message, webkit_user_message_new("trellis.reply", body));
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

    g_autofree char* self = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree char* dir = g_path_get_dirname(self);
    g_autofree char* extensions = g_build_filename(dir, "web-extensions", nullptr);
    webkit_web_context_set_web_extensions_directory(context, extensions);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
