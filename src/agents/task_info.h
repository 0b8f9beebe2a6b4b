#pragma once
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace qv {

inline constexpr const char* kSharedServerKey = "__shared__";

// The backend's record of one started agent task.
struct TaskInfo {
    std::optional<std::int64_t> tab_index;  // a tab task's position in the shared server's tab list
    std::string mcp_key;                    // the task id, or "__shared__" for a tab task
    std::string browser_mode;               // "new-tab" or "new-browser"
    // The handle its start was called off by, requested once the task is
    // stopped: its calls still waiting for their turn are answered then and never sent.
    std::stop_source stop{};
};

}  // namespace qv
