#pragma once
// What runs once the backend stands: the window host and its event loop.
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"

namespace qv {

// Runs until the application exits; returns the process exit code.
int run_frontend(AppState& state, Dispatcher& dispatcher, Runtime& runtime, int argc, char** argv);

}  // namespace qv
