#include "shell/db_location.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The walk starts at <root>/a/b/c/d/e/f (the executable's folder) and tests f, e, d, c and b.
TEST(DbPathFrom, FindsOrCreatesConfAsTheFolderLayoutSays) {
    struct Case {
        const char* what;
        std::vector<const char*> conf_folders;  // relative to the root
        std::vector<const char*> conf_files;    // files named `conf`, relative to the root
        const char* expected_conf;              // the conf folder of the answer
        bool created;
    };
    const Case cases[] = {
        {"in the executable's folder", {"a/b/c/d/e/f/conf", "a/b/conf"}, {}, "a/b/c/d/e/f/conf", false},
        {"found at the fifth test", {"a/b/conf", "a/conf"}, {}, "a/b/conf", false},
        {"nearest wins", {"a/b/c/d/conf", "a/b/conf"}, {}, "a/b/c/d/conf", false},
        {"after five misses the fifth ancestor's own conf", {"a/conf"}, {}, "a/conf", false},
        {"a conf beyond the fifth ancestor is not reached", {"conf"}, {}, "a/conf", true},
        {"no conf anywhere: created where the walk stopped", {}, {}, "a/conf", true},
        {"a file named conf is not a folder",
         {"a/b/c/conf"},
         {"a/b/c/d/e/f/conf", "a/b/c/d/conf"},
         "a/b/c/conf",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder root;
        fs::create_directories(root / "a/b/c/d/e/f");
        for (const char* folder : c.conf_folders) fs::create_directories(root / folder);
        for (const char* file : c.conf_files) test::write_file(root / file, "not a folder");

        EXPECT_EQ(db_path_from(root / "a/b/c/d/e/f"), root / c.expected_conf / "data.db");
        EXPECT_TRUE(fs::is_directory(root / c.expected_conf));
        for (const char* folder : c.conf_folders) EXPECT_TRUE(fs::is_directory(root / folder));
        int created = c.created ? 1 : 0;
        int conf_count = 0;
        for (auto& entry : fs::recursive_directory_iterator(root.path()))
            conf_count += entry.path().filename() == "conf" && entry.is_directory();
        EXPECT_EQ(conf_count, static_cast<int>(c.conf_folders.size()) + created) << "nothing else is created";
    }
}

TEST(DbPathFrom, AFolderThatCannotBeCreatedStillGivesItsPath) {
    test::TempFolder root;
    fs::create_directories(root / "a/b/c/d/e/f");
    test::write_file(root / "a/conf", "a file where the folder would be");
    EXPECT_EQ(db_path_from(root / "a/b/c/d/e/f"), root / "a/conf/data.db");
    EXPECT_TRUE(fs::is_regular_file(root / "a/conf"));
}

}  // namespace
}  // namespace qv
