#pragma once
#include "host/host_app.h"
#include "shell/app_state.h"

namespace qv {

// Finishes the main window once it exists: its title, and the cleanup that
// runs when it is asked to close.
void setup_app(HostApp& app, AppState& state);

}  // namespace qv
