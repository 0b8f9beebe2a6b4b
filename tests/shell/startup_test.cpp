/*
 * Runs a copy of the built program in its own folder tree and checks what it does with its
 * database at start. The first test arranges databases that cannot be opened or prepared and
 * compares exit code, standard output and standard error. The second lets the program migrate an
 * older database, polls until the change is visible in the file, then stops the program and
 * compares columns and rows.
 */
#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/program_copy.h"
#include "support/raw_sql.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Without a display the user learns why on standard error: the step's fixed
// message and the database's cause, after the failure line.
TEST(StartUp, ADatabaseThatCannotBeOpenedOrPreparedEndsWith101AndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> arrange;  // the program is at root/a/b/c/d/e/f
        const char* db;                                     // expected database path, relative to the root
        const char* told;                                   // the message and its cause
    };
    const Case cases[] = {
        {"no conf anywhere and none can be created",
         [](const fs::path& root) {
             // A plain file named conf stops a folder of that name from being created at that
             // level. The path told in the end is a/conf, five levels above the program's folder.
             for (const char* at : {"a/b/c/d/e/f", "a/b/c/d/e", "a/b/c/d", "a/b/c", "a/b", "a"})
                 test::write_file(root / at / "conf", "a file, not a folder");
         },
         "a/conf/data.db", "无法打开数据库: unable to open database file"},
        {"a file that is not a database",
         [](const fs::path& root) { test::write_file(root / "a/b/c/d/e/f/conf/data.db", std::string(4096, 'x')); },
         "a/b/c/d/e/f/conf/data.db", "无法初始化数据库: 创建表失败: file is not a database"},
        {"a database cut short",
         [](const fs::path& root) {
             const fs::path db = root / "a/b/c/d/e/f/conf/data.db";
             // The copy is made without a conf folder, so this case has to create it before SQLite
             // can create the file.
             fs::create_directories(db.parent_path());
             test::exec_sql(db, "CREATE TABLE scripts (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE more (x);");
             // The first 2000 bytes keep SQLite's 100-byte header, so the file still counts as a
             // database and the error is "malformed" instead of "not a database".
             fs::resize_file(db, 2000);
         },
         "a/b/c/d/e/f/conf/data.db", "无法初始化数据库: 创建表失败: database disk image is malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The database walk starts at the copy's folder; the cases lay out the conf folders.
        test::ProgramCopy child({.folder = "a/b/c/d/e/f", .with_conf = false});
        // The files must be in place before the start, because the program looks for its database
        // right away.
        c.arrange(child.root());
        child.start({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(child.finish(30s), 101);
        // Full equality: the path line is printed before the failure, and nothing else may reach
        // standard output.
        EXPECT_EQ(child.out(), "数据库路径: \"" + (child.root() / c.db).string() + "\"\n");
        const std::string errors = child.err();
        EXPECT_EQ(errors.rfind("panic occurred: ", 0), 0u) << errors;
        EXPECT_NE(errors.find("main.cpp"), std::string::npos) << "names where it failed: " << errors;
        // The failure line closes with " }", and the message with its cause must be the very last
        // line after it.
        EXPECT_TRUE(errors.ends_with(std::string(" }\n") + c.told + "\n")) << errors;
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
    // The printed path alone is not enough, as it precedes the migration in the failing cases
    // above. The old table has 5 columns and gains 9, so 14 marks the last step as done.
    auto migrated = [&] {
        try {
            return child.out().find("数据库路径: ") != std::string::npos && test::column_names(db).size() == 14;
        } catch (const std::exception&) {
            return false;  // busy or mid-change: look again
        }
    };
    EXPECT_TRUE(child.wait_until(migrated, 30s)) << child.out() << child.err();
    // The exit code is ignored: the program may have ended by itself or be killed after two
    // seconds.
    child.finish(2s);

    // Only the start is compared, since a program that keeps running may print more.
    EXPECT_EQ(child.out().rfind("数据库路径: \"" + db.string() + "\"\n", 0), 0u) << child.out();
    EXPECT_EQ(test::column_names(db),
              (std::vector<std::string>{"id", "name", "content", "created_at", "updated_at", "project_id",
                                        "proxy_enabled", "proxy_server", "launch_args", "window_x", "window_y",
                                        "window_width", "window_height", "user_agent"}));
    // The two timestamps differ by one second, so swapped columns or a migration that touched
    // updated_at would show. The nine values after them are the defaults of the added columns.
    EXPECT_EQ(test::query_rows(db, "SELECT * FROM scripts"),
              (test::Rows{{"1", "旧脚本", "[1]", "2023-01-02 03:04:05", "2023-01-02 03:04:06", "", "0", "", "", "-1",
                           "-1", "0", "0", ""}}));
}

}  // namespace
}  // namespace qv
