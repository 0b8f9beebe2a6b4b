/*
 * Builds and tears down the program's windows around one shared web context. `open_window` checks
 * the request, builds view and window, files the entry in `windows_` and starts the load.
 * `on_load_changed` then answers the page waiting in `created_reply`; `forget`, reached through
 * `destroy`, answers it if that has not happened yet, drops the entry and ends the loop with the
 * last window. The signal handlers hold raw pointers to the entry and the host, so the host must
 * outlive its windows.
 */
#include "host/host_app.h"

#include <array>

#include "host/automation.h"
#include "host/bridge.h"
#include "host/navigation.h"
#include "host/web_context.h"

namespace qv {

namespace {

// The labels pages may open windows under.
bool is_permitted_label(std::string_view label) {
    static constexpr std::array<std::string_view, 2> kPermitted{kMainWindowLabel, "help"};
    for (auto permitted : kPermitted)
        if (label == permitted) return true;
    return false;
}

void use_transparent_default_icon() {
    // 16 by 16 pixels with an alpha channel; filling with 0 clears alpha too, so the icon is fully
    // transparent.
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(icon, 0);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

// GTK3 has no switch for it: the window manager is told to offer no maximizing.
void leave_out_maximize(GtkWidget* widget, gpointer) {
    // With GDK_FUNC_ALL set, the other bits name what to take away: everything but maximizing
    // stays. The GDK window exists only once the widget is realized, hence the `realize` signal.
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

void close_window_of_view(WebKitWebView*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

}  // namespace

HostApp::HostApp(Dispatcher& dispatcher, bool automation)
    : dispatcher_(dispatcher), automation_(automation), context_(create_web_context(automation)),
      settings_(webkit_settings_new()) {
    // Software drawing: much less memory, and these pages need nothing more.
    webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (automation_) hand_main_view_to_automation(context_, *this);
    use_transparent_default_icon();
}

HostApp::~HostApp() {
    g_object_unref(settings_);
    g_object_unref(context_);
}

WebKitWebView* HostApp::create_view() {
    WebKitUserContentManager* content = create_bridge_content(*this);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
    // The view holds its own reference to the manager, so `content` stays valid below.
    g_object_unref(content);
    attach_bridge(content, view);
    follow_navigation_policy(view);
    return view;
}

Result<AppWindow*> HostApp::open_window(const std::string& label, const WindowOptions& options) {
    if (!is_permitted_label(label)) return Err{"window label `" + label + "` is not permitted"};
    if (AppWindow* open = window(label)) {
        // Asking again for an open window brings it to the front.
        gtk_window_present(open->window);
        return Err{"a window with the label `" + label + "` already exists"};
    }
    // Checked before any widget is made, so a refused address leaves nothing to undo.
    auto uri = packed_page_uri(options.url);
    if (!uri) return Err{uri.error()};

    // Held by pointer: the address kept by the `load-changed` handler stays the same when the
    // entry moves into the map.
    auto entry = std::make_unique<AppWindow>();
    AppWindow* w = entry.get();
    w->label = label;
    w->view = create_view();
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, options.title.c_str());
    gtk_window_set_default_size(w->window, options.width, options.height);
    gtk_window_set_resizable(w->window, options.resizable);
    if (!options.maximizable) g_signal_connect(w->window, "realize", G_CALLBACK(leave_out_maximize), nullptr);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "close", G_CALLBACK(close_window_of_view), w->window);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroyed), this);
    windows_.emplace(label, std::move(entry));

    webkit_web_view_load_uri(w->view, uri.value().c_str());
    gtk_widget_show_all(GTK_WIDGET(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return w;
}

AppWindow* HostApp::window(const std::string& label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

void HostApp::run() {
    // With no window there would be no `destroy` to call gtk_main_quit, and the loop would not
    // end.
    if (!windows_.empty()) gtk_main();
}

void HostApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
    auto* w = static_cast<AppWindow*>(window);
    if (event != WEBKIT_LOAD_FINISHED || !w->created_reply) return;
    answer_window_created(w->created_reply);
    // A reply is answered once; later loads in the same window, such as a reload, find null and
    // return above.
    w->created_reply = nullptr;
}

void HostApp::on_window_destroyed(GtkWidget* widget, gpointer self) { static_cast<HostApp*>(self)->forget(widget); }

void HostApp::forget(GtkWidget* widget) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        AppWindow* w = it->second.get();
        if (GTK_WIDGET(w->window) != widget) continue;
        // The window did exist, even if its page never finished loading.
        if (w->created_reply) answer_window_created(w->created_reply);
        // `on_load_changed` has `w` as its data, so it is disconnected before the erase frees the
        // entry; a late load event would otherwise use freed memory.
        g_signal_handlers_disconnect_by_data(w->view, w);
        windows_.erase(it);
        break;
    }
    if (windows_.empty()) gtk_main_quit();
}

}  // namespace qv
