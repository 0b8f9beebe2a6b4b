/*
 * Exercises the listing, sizing and deleting of browser profile folders through the commands
 * list_browser_dirs and delete_browser_dir, on real folders in a temporary tree. The fixture
 * points LOCALAPPDATA at that tree, so the base folder the commands work on is home /
 * "Quorvatellix". A second folder beside the base is the target of links and of bad names, and the
 * tests look there afterwards to prove that nothing was followed or removed. Modification times,
 * links and lock entries are made by hand, and the answers are then compared as exact text or as
 * parsed JSON.
 */
#include "library/profile_dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "platform/dir_size.h"
#include "support/command_fixture.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A profile base under a temporary LOCALAPPDATA, and an outside folder that must survive.
struct ProfileFolders : test::CommandFixture {
    // Declared first because the paths and the variable below are built from it. Members are
    // destroyed in reverse order, so the environment object goes before the folder its value
    // names.
    test::TempFolder home;
    fs::path base = home / "Quorvatellix";
    fs::path outside = home / "outside";
    test::ScopedEnv local_app_data{"LOCALAPPDATA", home.path().string()};

    // The 1000 bytes are far more than the test profiles hold, so a size that followed a link to
    // this folder would stand out.
    void SetUp() override { test::write_file(outside / "keep.bin", std::string(1000, 'k')); }

    // Call this after the folder's entries are written: adding an entry to a folder sets its
    // modification time anew. Seconds count from 1970 and may be negative.
    static void set_mtime(const fs::path& folder, long long seconds) {
        fs::last_write_time(
            folder, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
    }
};

// A link counts with the length of its target text, not with the size of what it points to: a link
// to ".." adds 2 bytes.
std::uint64_t link_length(const fs::path& link) { return fs::read_symlink(link).native().size(); }

TEST_F(ProfileFolders, NoBaseFolderListsEmpty) {
    EXPECT_EQ(call("list_browser_dirs").value(), "[]");
    // With a plain file in place of the base folder the listing still succeeds and is empty.
    test::write_file(base, "a file where the base folder would be");
    EXPECT_EQ(call("list_browser_dirs").value(), "[]");
}

TEST_F(ProfileFolders, SizesCountEveryFileOnceAndNeverFollowInnerLinks) {
    const fs::path profile = base / "User_Data_项目";
    test::write_file(profile / "a.bin", std::string(10, 'a'));
    test::write_file(profile / "sub/b.bin", std::string(20, 'b'));
    test::write_file(profile / "sub/deeper/c.bin", std::string(30, 'c'));
    fs::create_directories(profile / "empty");
    // A relative target is resolved from the folder that holds the link, here sub/deeper.
    // Following it would lead back into deeper again and never end.
    fs::create_directory_symlink("..", profile / "sub/deeper/cycle");  // back up to sub
    fs::create_directory_symlink(profile, profile / "sub/self");       // to the profile itself
    fs::create_directory_symlink(outside, profile / "out");            // to a folder elsewhere
    fs::create_symlink(outside / "keep.bin", profile / "file_link");   // to a file elsewhere
    const std::uint64_t links = link_length(profile / "sub/deeper/cycle") + link_length(profile / "sub/self") +
                                link_length(profile / "out") + link_length(profile / "file_link");

    // The files give 10 + 20 + 30 = 60. The folders themselves, the empty one included, add
    // nothing.
    EXPECT_EQ(dir_size(profile), 60 + links);
    EXPECT_EQ(dir_size(profile / "sub/deeper"), 30 + link_length(profile / "sub/deeper/cycle"));
    EXPECT_EQ(dir_size(home / "no such folder"), 0u);

    // Set once the profile is complete. The loose file written next goes into the base and so
    // leaves this time alone.
    set_mtime(profile, 1700000000);
    test::write_file(base / "loose.txt", "files in the base are not listed");
    // The keys come in alphabetical order, and in_use is false because the profile has no
    // SingletonLock.
    EXPECT_EQ(call("list_browser_dirs").value(), R"([{"in_use":false,"modified":1700000000,"name":"User_Data_项目","path":")" +
                                                     profile.string() + R"(","size":)" + std::to_string(60 + links) +
                                                     "}]");
}

TEST_F(ProfileFolders, NewestFirstAndEqualTimesKeepTheListingOrder) {
    // Two folders share 3000 and three share 2000, which makes ties in the order. The time before
    // 1970 must be reported as 0.
    const std::pair<const char*, long long> folders[] = {
        {"User_Data_a", 1000}, {"User_Data_b", 3000}, {"plain", 2000},       {"User_Data_d", 3000},
        {"User_Data_e", 2000}, {"User_Data_f", 2000}, {"before_1970", -100},
    };
    for (const auto& [name, seconds] : folders) {
        test::write_file(base / name / "f", "x");
        set_mtime(base / name, seconds);
    }
    std::vector<std::pair<long long, std::string>> expected;
    // The order in which a folder is read is not specified, so the expected list starts from a
    // real pass over the base and not from the table above.
    for (const auto& entry : fs::directory_iterator(base)) {
        std::string name = entry.path().filename().string();
        for (const auto& [folder, seconds] : folders)
            if (name == folder) expected.emplace_back(std::max(0LL, seconds), name);
    }
    // A plain sort could swap folders with equal times; the stable one keeps them as the pass
    // above met them.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first > b.first; });

    auto listing = json::parse(call("list_browser_dirs").value());
    ASSERT_EQ(listing.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listing[i]["name"], expected[i].second) << i;
        EXPECT_EQ(listing[i]["modified"], expected[i].first) << i;
        EXPECT_EQ(listing[i]["size"], 1) << i;
    }
}

TEST_F(ProfileFolders, DeleteRemovesOnlyRealFoldersInsideTheBase) {
    test::write_file(base / "User_Data_a/sub/file", "data");
    // Deleting User_Data_a must remove this link itself and leave the folder behind it whole.
    fs::create_directory_symlink(outside, base / "User_Data_a/sub/link_out");
    test::write_file(base / "User_Data_keep/file", "x");
    fs::create_directory_symlink(outside, base / "User_Data_link");
    const fs::path other_root = home / "elsewhere";
    fs::create_directories(other_root);

    struct Case {
        std::string name;
        std::string answer;
        bool ok;
    };
    // The order matters: "User_Data_a/sub" needs the folder to be there still, and the second
    // "User_Data_a" needs it gone. A path that leads nowhere is answered as missing, even
    // "../nothing", while one that exists but is no direct real folder of the base is an illegal
    // name. The name with a NUL is 16 bytes long; cut at the NUL it would name User_Data_keep,
    // which exists.
    const Case cases[] = {
        {"missing", "目录 'missing' 不存在", false},
        {"../nothing", "目录 '../nothing' 不存在", false},
        {"a/b", "目录 'a/b' 不存在", false},
        {"..", "目录名不合法", false},
        {"../outside", "目录名不合法", false},
        {"", "目录名不合法", false},
        {".", "目录名不合法", false},
        {"User_Data_a/sub", "目录名不合法", false},
        {outside.string(), "目录名不合法", false},
        {std::string("User_Data_keep\0x", 16), "目录名不合法", false},
        {"User_Data_link", "目录名不合法", false},
        {"User_Data_a", "缓存目录 'User_Data_a' 已删除", true},
        {"User_Data_a", "目录 'User_Data_a' 不存在", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = call("delete_browser_dir", {{"name", c.name}});
        EXPECT_EQ(result.ok(), c.ok);
        EXPECT_EQ(result.ok() ? result.value() : result.error(), c.answer);
    }
    EXPECT_FALSE(fs::exists(base / "User_Data_a"));
    EXPECT_TRUE(fs::is_regular_file(outside / "keep.bin")) << "nothing behind a link was removed";
    EXPECT_TRUE(fs::is_symlink(base / "User_Data_link"));
    EXPECT_TRUE(fs::is_regular_file(base / "User_Data_keep/file"));
    EXPECT_TRUE(fs::is_directory(other_root));
}

TEST_F(ProfileFolders, EveryListedFolderCanBeDeleted) {
    // Plain names all: ".." or "\" inside a name is no way out of the base on this system.
    for (const char* name : {"User_Data_v1..2", "User_Data_..", "User_Data_.", "a\\b", "User_Data_ 中 文"})
        test::write_file(base / name / "sub/file", "x");
    auto listing = json::parse(call("list_browser_dirs").value());
    ASSERT_EQ(listing.size(), 5u);
    for (const auto& entry : listing) {
        std::string name = entry["name"];
        // The name goes back exactly as the listing gave it, so the two commands must agree on
        // what a valid name is.
        EXPECT_EQ(call("delete_browser_dir", {{"name", name}}).value(), "缓存目录 '" + name + "' 已删除");
    }
    EXPECT_EQ(call("list_browser_dirs").value(), "[]");
    EXPECT_TRUE(fs::is_regular_file(outside / "keep.bin"));
}

TEST_F(ProfileFolders, AFolderHeldByARunningBrowserIsMarkedAndNeverDeleted) {
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero stays and the text is ended even
    // if a long host name is cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string here = host;
    // A pid that no process has: the child of a fork that has been reaped.
    const pid_t gone = fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Until it is waited for, an ended child keeps its pid and would still look like a process.
    waitpid(gone, nullptr, 0);

    // A lock is a link whose target text is the host name, a dash and a pid. Just the first names
    // this host and a live process, the test itself. The third has a live pid but another host,
    // and the last has a pid with a letter after the digits.
    const std::pair<const char*, std::string> locks[] = {
        {"User_Data_running", here + "-" + std::to_string(getpid())},
        {"User_Data_stale", here + "-" + std::to_string(gone)},
        {"User_Data_other_host", "elsewhere.example-" + std::to_string(getpid())},
        {"User_Data_garbled", here + "-12x"},
    };
    for (const auto& [name, target] : locks) {
        test::write_file(base / name / "Default/Cookies", "c");
        // The target is plain text and names no existing file, so the link dangles and must be
        // read as a link, not opened.
        fs::create_symlink(target, base / name / "SingletonLock");
    }
    auto listing = json::parse(call("list_browser_dirs").value());
    // Keyed by name, as the folders were made at nearly the same time and their listing order is
    // not the point here.
    std::map<std::string, bool> marked;
    for (const auto& entry : listing) marked[entry["name"]] = entry["in_use"];
    EXPECT_EQ(marked, (std::map<std::string, bool>{{"User_Data_garbled", false},
                                                   {"User_Data_other_host", false},
                                                   {"User_Data_running", true},
                                                   {"User_Data_stale", false}}));

    auto refused = call("delete_browser_dir", {{"name", "User_Data_running"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "目录 'User_Data_running' 正被运行中的浏览器使用，请先停止对应的MCP服务器或任务");
    EXPECT_TRUE(fs::is_regular_file(base / "User_Data_running/Default/Cookies"));
    // Stale, foreign and garbled locks do not block a delete.
    for (const char* name : {"User_Data_stale", "User_Data_other_host", "User_Data_garbled"})
        EXPECT_TRUE(call("delete_browser_dir", {{"name", name}}).ok()) << name;
}

}  // namespace
}  // namespace qv
