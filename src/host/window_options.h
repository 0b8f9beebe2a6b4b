#pragma once
// What a window is opened with, and the window requests pages send.
#include <string>
#include <string_view>

#include "host/app_identity.h"
#include "shell/result.h"

namespace qv {

struct WindowOptions {
    std::string url = "index.html";  // relative to the application root
    std::string title = app::kName;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool maximizable = true;
};

struct WindowRequest {
    std::string label;
    WindowOptions options;
};

inline constexpr const char* kMainWindowLabel = "main";

// The one window the program opens by itself.
WindowOptions main_window_options();

// A page's request, the JSON text {"label": ..., "options": {...}}; unknown option keys are ignored.
Result<WindowRequest> parse_window_request(std::string_view message);

// The address of a packed page given relative to the application root (or
// as a full address under it); any other address is refused.
Result<std::string> packed_page_uri(std::string_view url);

}  // namespace qv
