#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

inline constexpr const char* kSharedServerKey = "__shared__";

class TaskCalls;
std::shared_ptr<TaskCalls> new_task_calls();

// The backend's record of one started agent task.
struct TaskInfo {
    std::optional<std::int64_t> tab_index;  // a tab task's position in the shared server's tab list
    std::string mcp_key;                    // the task id, or "__shared__" for a tab task
    std::string browser_mode;               // "new-tab" or "new-browser"
    // Its calls not answered yet, which its stop or a cancel answers at once.
    std::shared_ptr<TaskCalls> calls = new_task_calls();
};

}  // namespace qv
