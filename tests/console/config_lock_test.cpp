// A main start that waits for `conf/mcp-config.json`, held with other settings
// by another start whose handshake never ends or by another program: a stop
// or the window's close ends the wait at once.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "mcp/mcp_root.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::browser_settings_args;
using test::kStartStopped;
using test::start_args;
using Clock = std::chrono::steady_clock;

std::filesystem::path config_path() {
    auto folder = find_mcp_root().root / "conf";
    std::filesystem::create_directories(folder);
    return folder / "mcp-config.json";
}

using ConfigLockTest = test::AgentTasksTest;

// Takes hold of the file before the main start; returns what ends the hold.
using Holder = std::function<std::function<void()>(ConfigLockTest&)>;

TEST_F(ConfigLockTest, AStopOrACloseEndsTheWaitForTheFileAtOnce) {
    // Holds the file shared, as another copy of the program does through its server's handshake.
    const Holder another_program = [](ConfigLockTest&) -> std::function<void()> {
        auto holder = spawn_piped("flock", {"-s", config_path().string(), "-c", "echo held; exec sleep 60"}, {});
        EXPECT_TRUE(holder.ok());
        char said[5] = {};
        EXPECT_TRUE(read_some(holder.value().stdout_pipe.get(), said, 4).ok());
        EXPECT_STREQ(said, "held");
        return [pid = holder.value().pid] {
            kill_process_tree(static_cast<std::uint32_t>(pid));
            wait_for_exit(pid);
        };
    };
    const Holder another_start = [](ConfigLockTest& t) -> std::function<void()> {
        t.fake.set_rules({{"initialize", {{{"hold", true}}}}});
        const auto received = t.fake.received().size();
        auto other = std::make_shared<std::future<CommandResult>>(
            t.call_async("mcp_instance_start", start_args("other", "new-browser")));
        EXPECT_TRUE(test::eventually([&] { return t.fake.received().size() > received; }));  // it holds the file now
        t.fake.set_rules(json::object());
        return [&t, other] {
            (void)t.call("mcp_instance_stop", {{"instanceId", "other"}});
            other->wait();
        };
    };
    const std::pair<const char*, std::function<std::optional<CommandResult>(ConfigLockTest&)>> stops[] = {
        {"stop_mcp_server", [](ConfigLockTest& t) { return t.call("stop_mcp_server"); }},
        {"the window's close", [](ConfigLockTest& t) {
             close_request_cleanup(t.state);
             return std::optional<CommandResult>();
         }},
    };
    for (const auto& [holder_name, hold] : {std::pair{"another program", another_program}, {"another start", another_start}}) {
        for (const auto& [stop_name, stop] : stops) {
            SCOPED_TRACE(std::string(holder_name) + ", " + stop_name);
            auto release = hold(*this);
            auto starts = fake.events("start").size();
            auto start = call_async("start_mcp_server", browser_settings_args("--waits-for-the-file"));
            EXPECT_EQ(start.wait_for(300ms), std::future_status::timeout);

            const auto deadline = Clock::now() + 1s;
            auto stopped = std::async(std::launch::async, [&, stop = stop] { return stop(*this); });
            bool in_time = stopped.wait_until(deadline) == std::future_status::ready &&
                           start.wait_until(deadline) == std::future_status::ready;
            EXPECT_TRUE(in_time);
            release();  // ends a wait that the stop missed, so that a failure does not hang the test
            if (auto answer = stopped.get()) {
                EXPECT_EQ(answer->ok() ? answer->value() : answer->error(), "MCP服务器已停止");
            }
            auto answer = start.get();
            EXPECT_EQ(answer.ok() ? answer.value() : answer.error(), kStartStopped);
            EXPECT_EQ(ok_text("mcp_server_status"), "stopped");
            (void)call("stop_mcp_server");
            EXPECT_EQ(fake.events("start").size(), starts);  // no server was started for it
        }
    }
}

}  // namespace
}  // namespace qv
