#pragma once
#include <webkit2/webkit2.h>

namespace qv {

class HostApp;

// Lets a WebDriver session drive the program: the session is told the
// program's name and version and is handed the main window's view.
void hand_main_view_to_automation(WebKitWebContext* context, HostApp& app);

}  // namespace qv
