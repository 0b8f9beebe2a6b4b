#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/pipe_io.h"
#include "support/fake_mcp.h"
#include "support/file_text.h"
#include "support/temp_folder.h"
#include "support/waiting.h"

namespace qv {
namespace {

using test::eventually;
using test::read_to_end;

ChildProcess spawn_shell(const std::string& script, const std::filesystem::path& dir = {}) {
    auto child = spawn_piped("sh", {"-c", script}, dir);
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error());
    return std::move(child).value();
}

TEST(SpawnPiped, ConnectsAllThreeStreamsAndRunsInTheWorkingFolder) {
    test::TempFolder dir;
    auto child = spawn_shell("read line; echo \"out:$line:$(pwd)\"; echo err >&2", dir.path());
    ASSERT_TRUE(write_all(child.stdin_pipe.get(), "hello\n"));
    child.stdin_pipe.reset();
    EXPECT_EQ(read_to_end(child.stdout_pipe.get()), "out:hello:" + dir.path().string() + "\n");
    EXPECT_EQ(read_to_end(child.stderr_pipe.get()), "err\n");
    wait_for_exit(child.pid);
}

TEST(SpawnPiped, ReportsAMissingProgramOrFolder) {
    auto missing = spawn_piped("qv-no-such-program", {}, {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto no_folder = spawn_piped("sh", {"-c", "true"}, "/nonexistent/qv-folder");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
}

TEST(SpawnPiped, NoOtherChildInheritsThePipes) {
    // If the second child held a copy of the first one's output pipe, the
    // first one's end of output would never arrive while the second lives.
    auto first = spawn_shell("cat");
    auto second = spawn_shell("sleep 30");
    first.stdin_pipe.reset();
    EXPECT_EQ(read_to_end(first.stdout_pipe.get()), "");
    wait_for_exit(first.pid);
    kill_process_tree(static_cast<std::uint32_t>(second.pid));
    wait_for_exit(second.pid);
}

TEST(SpawnPiped, WriteToAChildThatStoppedReadingFailsInsteadOfEndingUs) {
    auto child = spawn_shell("exec 0<&-; sleep 30");
    EXPECT_TRUE(eventually([&] { return !write_all(child.stdin_pipe.get(), "x").ok(); }));
    auto failed = write_all(child.stdin_pipe.get(), "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Broken pipe (os error 32)");
    kill_process_tree(static_cast<std::uint32_t>(child.pid));
    wait_for_exit(child.pid);
}

TEST(KillProcessTree, EndsDescendantsThatMovedToTheirOwnSession) {
    test::FakeMcp fake(nlohmann::json{{"@start", {{{"spawn_tree", true}}}}});
    auto child = spawn_piped(std::string(QV_TEST_TOOLS_DIR) + "/fake_mcp_server", {}, {});
    ASSERT_TRUE(child.ok());
    pid_t root = child.value().pid;

    std::vector<pid_t> tree;
    ASSERT_TRUE(eventually([&] {
        tree = process_descendants(root);
        return tree.size() == 2;
    }));
    // The grandchild's session was made before the fake logged anything but its start.
    ASSERT_TRUE(eventually([&] { return !fake.events("tree").empty(); }));
    EXPECT_NE(::getsid(tree[0]), ::getsid(tree[1]));

    kill_process_tree(static_cast<std::uint32_t>(root));
    wait_for_exit(root);
    EXPECT_TRUE(test::process_ends(tree[0]) && test::process_ends(tree[1]));
}

// Live processes whose command line is exactly `words` (NUL-separated).
std::vector<pid_t> live_processes_running(const std::string& words) {
    std::vector<pid_t> found;
    std::error_code ignored;  // entries vanish while we look
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = test::read_file(entry.path() / "cmdline");  // empty once it has ended
        pid_t pid = std::stoi(name);
        if (cmdline == words && process_running(pid)) found.push_back(pid);
    }
    return found;
}

TEST(KillProcessTree, CatchesChildrenForkedWhileItWorks) {
    const std::string marker = std::string("sleep") + '\0' + "61.25" + '\0';
    auto child = spawn_shell("while :; do sleep 61.25 & sleep 0.005; done");
    ASSERT_TRUE(eventually([&] { return process_descendants(child.pid).size() > 20; }));
    kill_process_tree(static_cast<std::uint32_t>(child.pid));
    wait_for_exit(child.pid);
    EXPECT_TRUE(eventually([&] { return live_processes_running(marker).empty(); }));
}

TEST(KillProcessTree, AnEndedChildIsNoError) {
    auto child = spawn_shell("exit 0");
    ASSERT_TRUE(test::process_ends(child.pid));  // a zombie until reaped
    kill_process_tree(static_cast<std::uint32_t>(child.pid));
    wait_for_exit(child.pid);
}

}  // namespace
}  // namespace qv
