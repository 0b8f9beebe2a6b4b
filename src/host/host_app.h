#pragma once
// The window host: one web context shared by every window, the windows by
// label, and the event loop, which runs until the last window is gone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "host/window_options.h"
#include "shell/dispatcher.h"
#include "shell/result.h"

namespace qv {

struct AppWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // A page that asked for this window and waits until its page has loaded.
    WebKitScriptMessageReply* created_reply = nullptr;
};

class HostApp {
public:
    // With `automation`, WebDriver may drive the views.
    HostApp(Dispatcher& dispatcher, bool automation);
    ~HostApp();
    HostApp(const HostApp&) = delete;
    HostApp& operator=(const HostApp&) = delete;

    // Opens a window showing a packed page; refused for a label that is not
    // permitted or already open (that window is brought to the front), and for
    // an address outside the packed pages.
    Result<AppWindow*> open_window(const std::string& label, const WindowOptions& options);

    AppWindow* window(const std::string& label);
    Dispatcher& dispatcher() { return dispatcher_; }

    // Runs the event loop until the last window is gone.
    void run();

private:
    WebKitWebView* create_view();
    static void on_window_destroyed(GtkWidget* widget, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
    void forget(GtkWidget* widget);

    Dispatcher& dispatcher_;
    bool automation_;
    WebKitWebContext* context_;
    WebKitSettings* settings_;
    std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
};

}  // namespace qv
