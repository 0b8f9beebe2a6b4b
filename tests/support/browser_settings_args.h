#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace qv::test {

// The browser settings a page sends with a start, all at their defaults but the launch lines.
inline nlohmann::json browser_settings_args(const std::string& launch_args = "") {
    return {{"projectId", ""},   {"proxyServer", ""}, {"launchArgs", launch_args},  {"windowX", -1},
            {"windowY", -1},     {"windowWidth", 0},  {"windowHeight", 0},          {"userAgent", ""}};
}

}  // namespace qv::test
