// Baseline for the start-up figure: a bare WebKitGTK window (1200 x 800,
// software drawing like the program) that shows one page file, prints when
// its DOMContentLoaded fired, in milliseconds since the epoch, and quits.
//   host_bare_view <page file>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// Measures a plain WebKitGTK page load: the script below posts the page's DOMContentLoaded time to
// the native handler, which prints it and ends the main loop. Adding timeOrigin to
// performance.now() turns a page-relative time into epoch milliseconds, so another process can
// subtract its own launch time from it.
constexpr const char* kReportScript =
    "document.addEventListener('DOMContentLoaded', () =>"
    "  window.webkit.messageHandlers.ready.postMessage(performance.timeOrigin + performance.now()));";

// Returning TRUE tells WebKit the message was handled; the error reply merely settles the promise
// postMessage gave the page, which nothing there awaits.
gboolean on_ready(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    std::printf("dom_content_loaded_epoch_ms %.1f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    webkit_script_message_reply_return_error_message(reply, "done");
    gtk_main_quit();
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    // GTK strips its own options from argv first, so argc is compared only afterwards.
    if (!gtk_init_check(&argc, &argv) || argc != 2) {
        std::fprintf(stderr, "usage: host_bare_view <page file> (with a display)\n");
        return 2;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The signal's detail must match the name registered next and used in the script. Connecting
    // first leaves no moment when a message has no receiver.
    g_signal_connect(content, "script-message-with-reply-received::ready", G_CALLBACK(on_ready), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ready", nullptr);
    // Injection at document start puts the listener in place before the event can fire; top frame
    // only keeps iframes from reporting.
    WebKitUserScript* script = webkit_user_script_new(kReportScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The content manager can only be given at construction, hence g_object_new.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // g_filename_to_uri accepts only absolute paths, so a relative argument is resolved first.
    char* file = g_canonicalize_filename(argv[1], nullptr);
    char* uri = g_filename_to_uri(file, nullptr, nullptr);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    g_free(file);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
