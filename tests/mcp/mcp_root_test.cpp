/*
 * Checks two choices of folder: the root, found by walking up from the program's folder, and the
 * working folder picked from that root and the program's folder. The walk is tested on small trees
 * made in temporary folders and once on the real build tree. The second choice also logs what it
 * picked, so its output is compared as well.
 */
#include "mcp/mcp_root.h"

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

TEST(FindMcpRoot, StopsAtTheNearestOfFiveFoldersHoldingACheckout) {
    struct Case {
        const char* what;
        std::vector<const char*> folders;  // made under the temporary root
        std::vector<const char*> files;
        const char* program;               // the program folder
        const char* expect;                // "fallback" or a folder under the root
    };
    // From a/b/c/d/e the walk tests e, d, c, b and a, five folders in all. The temporary root
    // above them would be the sixth, so a checkout there gives the fallback. The result is the
    // folder that holds playwright-mcp-main, not the checkout itself.
    const Case cases[] = {
        {"beside the program", {"a/b/c/d/e/playwright-mcp-main"}, {}, "a/b/c/d/e", "a/b/c/d/e"},
        {"beside the program's parent", {"a/b/c/d/playwright-mcp-main", "a/b/c/d/e"}, {}, "a/b/c/d/e", "a/b/c/d"},
        {"fourth ancestor is the last tested", {"a/playwright-mcp-main", "a/b/c/d/e"}, {}, "a/b/c/d/e", "a"},
        {"fifth ancestor is not tested", {"playwright-mcp-main", "a/b/c/d/e"}, {}, "a/b/c/d/e", "fallback"},
        {"nearest wins", {"a/playwright-mcp-main", "a/b/c/playwright-mcp-main", "a/b/c/d/e"}, {}, "a/b/c/d/e",
         "a/b/c"},
        {"a file of that name does not count", {"a/b/c/d/e"}, {"a/b/c/d/playwright-mcp-main"}, "a/b/c/d/e",
         "fallback"},
        {"none at all", {"a/b"}, {}, "a/b", "fallback"},
    };
    for (const auto& c : cases) {
        // Each case gets its own tree, so a checkout made for one cannot be found by the next.
        test::TempFolder root;
        for (auto folder : c.folders) std::filesystem::create_directories(root.path() / folder);
        for (auto file : c.files) test::write_file(root / file, "");
        auto fallback = root.path() / "the-fallback";
        auto found = find_mcp_root_from(root.path() / c.program, fallback);
        auto expect = std::string(c.expect) == "fallback" ? fallback : root.path() / c.expect;
        EXPECT_EQ(found, expect) << c.what;
    }
}

TEST(FindMcpRoot, TheFilesystemRootStaysTheCandidate) {
    // The parent of / is / again, so going up from there never yields an empty path. The search
    // still has to end and give the fallback.
    EXPECT_EQ(find_mcp_root_from("/", "/fallback"), std::filesystem::path("/fallback"));
}

TEST(FindMcpRoot, FallsBackToTheFolderOfTheDatabaseConf) {
    // The test program lives in build/tests; the repository keeps the `conf` folder.
    auto found = find_mcp_root();
    // The repository can lie anywhere, so the root is recognised by its `conf` folder instead of
    // being compared with a fixed path.
    EXPECT_TRUE(std::filesystem::is_directory(found.root / "conf")) << found.root;
    EXPECT_EQ(found.program_dir, std::filesystem::path(QV_TEST_TOOLS_DIR));
}

TEST(ChooseWorkingDir, PrefersTheLocalCheckoutThenTheRootThenTheProgramFolder) {
    test::TempFolder dir;
    auto program = dir.path() / "program";
    std::filesystem::create_directories(program);

    testing::internal::CaptureStdout();
    // The three calls go from the last choice to the first: a missing root gives the program
    // folder, an existing root gives itself, and once the local checkout exists it wins. It must
    // therefore be created only after the second call.
    EXPECT_EQ(choose_working_dir({dir.path() / "missing", program}), program);
    EXPECT_EQ(choose_working_dir({dir.path(), program}), dir.path());
    std::filesystem::create_directories(local_mcp_dir(dir.path()));
    EXPECT_EQ(choose_working_dir({dir.path(), program}), local_mcp_dir(dir.path()));
    auto log = testing::internal::GetCapturedStdout();

    // Each call logs one line, in call order. Falling back to the program folder adds no line of
    // its own.
    EXPECT_EQ(log, "本地MCP路径不存在, 使用项目根目录: " + (dir.path() / "missing").string() + "\n" +
                       "本地MCP路径不存在, 使用项目根目录: " + dir.path().string() + "\n" +
                       "使用本地MCP路径: " + local_mcp_dir(dir.path()).string() + "\n");
}

}  // namespace
}  // namespace qv
