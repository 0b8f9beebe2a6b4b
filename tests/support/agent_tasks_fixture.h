#pragma once
// The agent commands through the dispatcher, against the fake server.
#include <future>
#include <optional>
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

#include "shell/close_cleanup.h"
#include "support/console_fixture.h"

namespace qv::test {

// What a start called off by a stop or the window's close answers.
inline constexpr const char* kStartStopped = "MCP服务器已停止，启动未完成";

inline nlohmann::json start_args(const std::string& id, const std::string& mode, const std::string& project = "") {
    nlohmann::json args = browser_settings_args();
    args["instanceId"] = id;
    args["browserMode"] = mode;
    args["projectId"] = project;
    return args;
}

inline nlohmann::json restart_args(const std::string& id, const std::string& project = "") {
    nlohmann::json args = browser_settings_args();
    args["instanceId"] = id;
    args["projectId"] = project;
    return args;
}

inline nlohmann::json execute_args(const std::string& id, const nlohmann::json& command) {
    return {{"instanceId", id}, {"command", command.is_string() ? command.get<std::string>() : command.dump()}};
}

struct AgentTasksTest : ConsoleTest {
    ~AgentTasksTest() override { close_request_cleanup(state); }

    std::future<CommandResult> call_async(const std::string& name, const nlohmann::json& args) {
        return std::async(std::launch::async, [this, name, args] { return call(name, args); });
    }

    // Requests of `method` any server received so far.
    std::size_t requests(const std::string& method) const {
        std::size_t seen = 0;
        for (const auto& line : fake.received()) seen += nlohmann::json::parse(line)["method"] == method;
        return seen;
    }

    std::optional<TaskInfo> task(const std::string& id) {
        auto infos = state.task_infos.lock_anyway();
        auto found = infos->find(id);
        return found == infos->end() ? std::nullopt : std::optional<TaskInfo>(found->second);
    }

    // The server pid of the latest start whose profile folder ends with `profile`.
    pid_t server_pid(const std::string& profile) {
        pid_t pid = 0;
        for (const auto& start : fake.events("start"))
            if (start["argv"][4].get<std::string>().ends_with(profile)) pid = start["pid"].get<pid_t>();
        return pid;
    }

    // The tool calls a server received, as (name, arguments).
    std::vector<std::pair<std::string, nlohmann::json>> tool_calls(pid_t pid) {
        std::vector<std::pair<std::string, nlohmann::json>> calls;
        for (const auto& line : fake.received(pid)) {
            auto request = nlohmann::json::parse(line);
            if (request["method"] == "tools/call")
                calls.emplace_back(request["params"]["name"], request["params"]["arguments"]);
        }
        return calls;
    }

    // The page the task's calls act on, from a snapshot through the task.
    std::string current_page(const std::string& id) {
        auto snapshot = ok_text("mcp_instance_execute", execute_args(id, {{"name", "browser_snapshot"}}));
        auto url = snapshot.find("Page URL: ");
        return url == std::string::npos ? snapshot : snapshot.substr(url + 10, snapshot.find("\\n", url) - url - 10);
    }
};

}  // namespace qv::test
