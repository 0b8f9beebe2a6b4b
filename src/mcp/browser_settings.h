#pragma once
#include <cstdint>
#include <string>

#include "shell/args.h"

namespace qv {

// The browser settings every server start takes.
struct BrowserSettings {
    std::string project_id;
    std::string proxy_server;
    std::string launch_args;  // one argument per line
    std::int64_t window_x = -1;
    std::int64_t window_y = -1;
    std::int64_t window_width = 0;
    std::int64_t window_height = 0;
    std::string user_agent;
};

// projectId, proxyServer, launchArgs, windowX, windowY, windowWidth, windowHeight, userAgent: all required.
inline BrowserSettings read_browser_settings(const ArgReader& args) {
    BrowserSettings s;
    s.project_id = args.text("projectId");
    s.proxy_server = args.text("proxyServer");
    s.launch_args = args.text("launchArgs");
    s.window_x = args.integer("windowX");
    s.window_y = args.integer("windowY");
    s.window_width = args.integer("windowWidth");
    s.window_height = args.integer("windowHeight");
    s.user_agent = args.text("userAgent");
    return s;
}

}  // namespace qv
