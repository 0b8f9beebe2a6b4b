// The window host's front end: the main window, then the event loop.
#include "host/frontend.h"

#include <gtk/gtk.h>

#include <string_view>

#include "host/host_app.h"
#include "host/setup_app.h"
#include "shell/panic.h"

namespace qv {

namespace {

// `--automation` lets a WebDriver session drive the program; nothing else changes.
bool automation_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") return true;
    return false;
}

}  // namespace

int run_frontend(AppState& state, Dispatcher& dispatcher, Runtime&, int argc, char** argv) {
    bool automation = automation_requested(argc, argv);
    if (!gtk_init_check(&argc, &argv)) panic("the window host cannot start: no display");

    HostApp app(dispatcher, automation);
    auto main = app.open_window(kMainWindowLabel, main_window_options());
    if (!main) panic("the window host cannot open the main window: " + main.error());
    setup_app(app, state);
    app.run();
    return 0;
}

}  // namespace qv
