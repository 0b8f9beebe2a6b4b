#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/program_copy.h"
#include "support/raw_sql.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StartUp, ADatabaseThatCannotBeOpenedOrPreparedEndsWith101) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> arrange;  // the program is at root/a/b/c/d/e/f
        const char* db;                                     // expected database path, relative to the root
        const char* hidden;                                 // the failure's message must not show
    };
    const Case cases[] = {
        {"no conf anywhere and none can be created",
         [](const fs::path& root) {
             for (const char* at : {"a/b/c/d/e/f", "a/b/c/d/e", "a/b/c/d", "a/b/c", "a/b", "a"})
                 test::write_file(root / at / "conf", "a file, not a folder");
         },
         "a/conf/data.db", "无法打开数据库"},
        {"a file that is not a database",
         [](const fs::path& root) { test::write_file(root / "a/b/c/d/e/f/conf/data.db", std::string(4096, 'x')); },
         "a/b/c/d/e/f/conf/data.db", "无法初始化数据库"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The database walk starts at the copy's folder; the cases lay out the conf folders.
        test::ProgramCopy child({.folder = "a/b/c/d/e/f", .with_conf = false});
        c.arrange(child.root());
        child.start();
        EXPECT_EQ(child.finish(30s), 101);
        EXPECT_EQ(child.out(), "数据库路径: \"" + (child.root() / c.db).string() + "\"\n");
        const std::string errors = child.err();
        EXPECT_EQ(errors.rfind("panic occurred: ", 0), 0u) << errors;
        EXPECT_NE(errors.find("main.cpp"), std::string::npos) << "names where it failed: " << errors;
        EXPECT_EQ(errors.find(c.hidden), std::string::npos) << errors;
        EXPECT_EQ(errors.find("data.db"), std::string::npos) << errors;
    }
}

TEST(StartUp, AnOlderDatabaseIsMigratedInPlace) {
    test::ProgramCopy child({.folder = "app"});
    const fs::path db = child.root() / "app/conf/data.db";
    test::exec_sql(db,
                   "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, content "
                   "TEXT NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT "
                   "CURRENT_TIMESTAMP);"
                   "INSERT INTO scripts (name, content, created_at, updated_at) VALUES ('旧脚本', '[1]', "
                   "'2023-01-02 03:04:05', '2023-01-02 03:04:06');");

    // The program may keep running (a window host); stop it once the database is current.
    child.start();
    auto migrated = [&] {
        try {
            return child.out().find("数据库路径: ") != std::string::npos && test::column_names(db).size() == 14;
        } catch (const std::exception&) {
            return false;  // busy or mid-change: look again
        }
    };
    EXPECT_TRUE(child.wait_until(migrated, 30s)) << child.out() << child.err();
    child.finish(2s);

    EXPECT_EQ(child.out().rfind("数据库路径: \"" + db.string() + "\"\n", 0), 0u) << child.out();
    EXPECT_EQ(test::column_names(db),
              (std::vector<std::string>{"id", "name", "content", "created_at", "updated_at", "project_id",
                                        "proxy_enabled", "proxy_server", "launch_args", "window_x", "window_y",
                                        "window_width", "window_height", "user_agent"}));
    EXPECT_EQ(test::query_rows(db, "SELECT * FROM scripts"),
              (test::Rows{{"1", "旧脚本", "[1]", "2023-01-02 03:04:05", "2023-01-02 03:04:06", "", "0", "", "", "-1",
                           "-1", "0", "0", ""}}));
}

}  // namespace
}  // namespace qv
