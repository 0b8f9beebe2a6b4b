#include "host/setup_app.h"

#include "host/app_identity.h"
#include "shell/close_cleanup.h"
#include "shell/panic.h"

namespace qv {

namespace {

// May block while the servers shut down; never keeps the window open.
gboolean on_main_close_request(GtkWidget*, GdkEvent*, gpointer state) {
    close_request_cleanup(*static_cast<AppState*>(state));
    return FALSE;
}

}  // namespace

void setup_app(HostApp& app, AppState& state) {
    AppWindow* main = app.window(kMainWindowLabel);
    if (!main) panic("the main window does not exist");
    gtk_window_set_title(main->window, app::kName);
    g_signal_connect(main->window, "delete-event", G_CALLBACK(on_main_close_request), &state);
}

}  // namespace qv
