/*
 * Runs the script commands against a real SQLite file and checks both their answers and what is
 * left in the table. A fixture makes the file, opens it and hands the connection to the shared
 * state; the commands go through that state, while raw SQL by file path plants rows or reads them
 * back. A second fixture starts from a looser table with damaged values, and a third has no
 * connection at all. The remaining tests cover two connections saving at once, the opening of the
 * database by db_init, and a lock broken by a holder that threw.
 */
#include "library/script_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <regex>
#include <set>
#include <thread>

#include "shell/db_schema.h"
#include "support/command_fixture.h"
#include "support/file_text.h"
#include "support/raw_sql.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

using nlohmann::json;

// The settings of a script saved with none given, as compact JSON with sorted keys. Tests add 1 to
// the pointer to skip the opening brace and put the content key in front, which gives the answer
// of db_load_script.
const char* kDefaultsConfig =
    R"({"launch_args":"","project_id":"","proxy_enabled":false,"proxy_server":"","user_agent":"",)"
    R"("window_height":0,"window_width":0,"window_x":-1,"window_y":-1})";

// Gives nothing when either the opening or the table setup fails. The caller must check for that,
// as the reason is dropped here.
std::optional<SqliteConnection> open_fresh(const std::filesystem::path& db) {
    auto connection = SqliteConnection::open_file(db);
    if (!connection || !init_db(connection.value())) return std::nullopt;
    return std::move(connection).value();
}

// The database file, made before the fixture's state opens it and kept until after.
// `table`, when given, is made in it first, in place of the program's own.
struct ScriptDbFolder {
    // The body runs after both members below are set, so the path is ready for the SQL. With a
    // null table the file is left for open_fresh to make.
    explicit ScriptDbFolder(const char* table) {
        if (table) test::exec_sql(db, table);
    }
    // Must stay before db, whose initial value is computed from it.
    test::TempFolder folder;
    std::filesystem::path db = folder / "data.db";
};

// The order of the bases matters: ScriptDbFolder is built first, so db is valid when open_fresh
// uses it for the second base. On the way out CommandFixture is destroyed first, and the folder
// goes last. The default argument lets TEST_F build the fixture without arguments.
struct ScriptCommands : ScriptDbFolder, test::CommandFixture {
    explicit ScriptCommands(const char* table = nullptr) : ScriptDbFolder(table), CommandFixture(open_fresh(db)) {}

    // A failed open leaves the slot empty without any sign in the constructor. Checking here stops
    // the test before its body runs.
    void SetUp() override { ASSERT_TRUE(state.db.lock_anyway()->has_value()); }

    // Reads the file by its path and not through the state, so a test sees what was really stored
    // and not what a command reports.
    test::Rows raw(const std::string& sql) { return test::query_rows(db, sql); }
};

TEST_F(ScriptCommands, AnswersAreCompactSortedJsonWithUnescapedChinese) {
    // The content is itself JSON with line breaks, quotes and backslashes. It must be kept as a
    // string, character for character, and not be parsed and written anew.
    const std::string content =
        "[\n  {\n    \"type\": \"comment\",\n    \"text\": \"说明 \\\"引号\\\" \\\\ 反斜杠\"\n  }\n]";
    EXPECT_EQ(ok_text("db_save_script", {{"name", "脚本 \"一\"\n二"},
                                         {"content", content},
                                         {"projectId", "项目1"},
                                         {"proxyEnabled", true},
                                         {"proxyServer", "http://127.0.0.1:8080"},
                                         {"launchArgs", "--disable-gpu\r\n--lang=zh-CN"},
                                         {"windowX", 0},
                                         {"windowY", 10},
                                         {"windowWidth", 1280},
                                         {"windowHeight", 800},
                                         {"userAgent", "UA/1.0 \"q\"\t"}}),
              "脚本 '脚本 \"一\"\n二' 已保存");

    // Quotes, tabs and line breaks come out escaped while Chinese text stays as it is. windowX is
    // 0 to show that a zero is kept and not taken for an unset value, which would read -1.
    const std::string config =
        R"({"launch_args":"--disable-gpu\r\n--lang=zh-CN","project_id":"项目1","proxy_enabled":true,)"
        R"("proxy_server":"http://127.0.0.1:8080","user_agent":"UA/1.0 \"q\"\t","window_height":800,)"
        R"("window_width":1280,"window_x":0,"window_y":10})";
    const std::string name_arg = "脚本 \"一\"\n二";
    EXPECT_EQ(ok_text("get_script_config", {{"name", name_arg}}), config);
    // "content" sorts before "launch_args", so the expected answer is the content key followed by
    // the config without its opening brace.
    EXPECT_EQ(ok_text("db_load_script", {{"name", name_arg}}),
              R"({"content":)" + json(content).dump() + "," + config.substr(1));
    EXPECT_EQ(json::parse(ok_text("db_load_script", {{"name", name_arg}}))["content"], content) << "content round-trips";

    // The id and the times depend on the run, so they are read from the table and put into the
    // expected text.
    auto stamps = raw("SELECT id, created_at, updated_at FROM scripts");
    ASSERT_EQ(stamps.size(), 1u);
    const std::regex timestamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(stamps[0][1], timestamp)) << stamps[0][1];
    // The list carries the id, name and times beside the settings, but not the content.
    EXPECT_EQ(
        ok_text("db_list_scripts"),
        R"([{"created_at":")" + stamps[0][1] + R"(","id":)" + stamps[0][0] +
            R"(,"launch_args":"--disable-gpu\r\n--lang=zh-CN","name":"脚本 \"一\"\n二","project_id":"项目1",)"
            R"("proxy_enabled":true,"proxy_server":"http://127.0.0.1:8080","updated_at":")" +
            stamps[0][2] +
            R"(","user_agent":"UA/1.0 \"q\"\t","window_height":800,"window_width":1280,"window_x":0,"window_y":10}])");
}

TEST_F(ScriptCommands, UnsetSettingsTakeTheirDefaults) {
    EXPECT_EQ(ok_text("db_list_scripts"), "[]");
    // A key left out and a key set to null must have the same effect, so both kinds of request are
    // held to the same answers.
    const json cases[] = {
        {{"name", "only name and content"}, {"content", "[]"}},
        {{"name", "nulls"},
         {"content", "[]"},
         {"projectId", nullptr},
         {"proxyEnabled", nullptr},
         {"proxyServer", nullptr},
         {"launchArgs", nullptr},
         {"windowX", nullptr},
         {"windowY", nullptr},
         {"windowWidth", nullptr},
         {"windowHeight", nullptr},
         {"userAgent", nullptr}},
    };
    for (const json& args : cases) {
        SCOPED_TRACE(args.dump());
        ok_text("db_save_script", args);
        EXPECT_EQ(ok_text("get_script_config", {{"name", args["name"]}}), kDefaultsConfig);
        EXPECT_EQ(ok_text("db_load_script", {{"name", args["name"]}}),
                  std::string(R"({"content":"[]",)") + (kDefaultsConfig + 1));
    }
}

TEST_F(ScriptCommands, AnUpdateResetsOmittedSettingsAndKeepsIdAndCreation) {
    ok_text("db_save_script", {{"name", "s"},
                               {"content", "v1"},
                               {"projectId", "p"},
                               {"proxyEnabled", true},
                               {"windowX", 5},
                               {"windowWidth", 640},
                               {"userAgent", "ua"}});
    // Times are stored in whole seconds, so a save right after the first could leave the same
    // text. Moving both back to 2000 makes the change of updated_at certain to show.
    test::exec_sql(db, "UPDATE scripts SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
    auto before = raw("SELECT id FROM scripts WHERE name = 's'");

    EXPECT_EQ(ok_text("db_save_script", {{"name", "s"}, {"content", "v2"}}), "脚本 's' 已更新");
    EXPECT_EQ(ok_text("db_load_script", {{"name", "s"}}), std::string(R"({"content":"v2",)") + (kDefaultsConfig + 1));
    // The unchanged id shows that the row was updated in place and not deleted and inserted again,
    // and the inner count shows that no second row was added.
    auto after = raw("SELECT id, created_at, updated_at, (SELECT COUNT(*) FROM scripts) FROM scripts WHERE name = 's'");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0][0], before[0][0]);
    EXPECT_EQ(after[0][1], "2000-01-01 00:00:00");
    EXPECT_NE(after[0][2], "2000-01-01 00:00:00");
    EXPECT_EQ(after[0][3], "1");
}

TEST_F(ScriptCommands, ProxyFlagIsStoredAsOneOrZeroAndAnyNonZeroReadsTrue) {
    struct Case {
        std::optional<json> proxy_enabled;  // absent when empty
        const char* stored;
        bool reads;
    };
    const Case cases[] = {
        {true, "1", true}, {false, "0", false}, {json(nullptr), "0", false}, {std::nullopt, "0", false}};
    for (const Case& c : cases) {
        json args = {{"name", "p"}, {"content", "[]"}};
        // An empty optional leaves the key out, which differs from a JSON null that is sent. Both
        // must store 0.
        if (c.proxy_enabled) args["proxyEnabled"] = *c.proxy_enabled;
        SCOPED_TRACE(args.dump());
        // The name is the same each time, so the first case inserts the row and the later ones
        // update it. The second case therefore has to turn a stored 1 back into 0.
        ok_text("db_save_script", args);
        EXPECT_EQ(raw("SELECT proxy_enabled FROM scripts WHERE name = 'p'")[0][0], c.stored);
        EXPECT_EQ(json::parse(ok_text("get_script_config", {{"name", "p"}}))["proxy_enabled"], c.reads);
    }
    // No command writes a 2, so it is put in by SQL. Reading must test for non-zero and not for
    // equality with 1.
    test::exec_sql(db, "UPDATE scripts SET proxy_enabled = 2");
    EXPECT_EQ(json::parse(ok_text("db_list_scripts"))[0]["proxy_enabled"], true);
}

TEST_F(ScriptCommands, RenameAndDeleteByExactName) {
    ok_text("db_save_script", {{"name", "a"}, {"content", "A"}});
    ok_text("db_save_script", {{"name", "b"}, {"content", "B"}});
    // The id becomes the last digit of the seconds, so "a" gets second 1 and "b" second 2. The two
    // scripts then have different times, with "b" the newer, and this works while ids have one
    // digit.
    test::exec_sql(db, "UPDATE scripts SET updated_at = '2000-01-01 00:00:0' || id");

    // The name column is unique, so taking a used name fails, and the next check shows that both
    // rows are as before.
    EXPECT_EQ(error_text("db_rename_script", {{"oldName", "a"}, {"newName", "b"}}),
              "重命名脚本失败: UNIQUE constraint failed: scripts.name");
    EXPECT_EQ(raw("SELECT name, content FROM scripts ORDER BY id"), (test::Rows{{"a", "A"}, {"b", "B"}}));

    EXPECT_EQ(ok_text("db_rename_script", {{"oldName", "a"}, {"newName", "新名字"}}), "脚本 'a' 已重命名为 '新名字'");
    // The list starts with the script changed last. "b" was the newer one, so the renamed script
    // can lead only if the rename also set updated_at.
    EXPECT_EQ(json::parse(ok_text("db_list_scripts"))[0]["name"], "新名字") << "a rename moves it to the front";
    EXPECT_EQ(ok_text("db_load_script", {{"name", "新名字"}}).substr(0, 15), R"({"content":"A",)");

    // Renaming or deleting a name that matches no row is no error: the answer is the same as if a
    // row had been changed. Callers cannot tell from it whether the script existed.
    EXPECT_EQ(ok_text("db_rename_script", {{"oldName", "missing"}, {"newName", "x"}}), "脚本 'missing' 已重命名为 'x'");
    EXPECT_EQ(ok_text("db_delete_script", {{"name", "B"}}), "脚本 'B' 已删除") << "names are case-sensitive";
    EXPECT_EQ(raw("SELECT name FROM scripts ORDER BY id"), (test::Rows{{"新名字"}, {"b"}}));
    EXPECT_EQ(ok_text("db_delete_script", {{"name", "b"}}), "脚本 'b' 已删除");
    EXPECT_EQ(raw("SELECT name FROM scripts"), (test::Rows{{"新名字"}}));
}

// Both commands pass on the same database error, but loading names the script in its message and
// reading the config does not.
TEST_F(ScriptCommands, AMissingNameIsQueryReturnedNoRows) {
    EXPECT_EQ(error_text("db_load_script", {{"name", "无"}}), "加载脚本 '无' 失败: Query returned no rows");
    EXPECT_EQ(error_text("get_script_config", {{"name", "无"}}), "获取脚本配置失败: Query returned no rows");
}

// The table as an older version or a hand edit can leave it: without NOT NULL,
// so any value of any kind can sit in any column but `id`.
constexpr const char* kLooseTable =
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, content TEXT, project_id TEXT, "
    "proxy_enabled INTEGER, proxy_server TEXT, launch_args TEXT, window_x INTEGER, window_y INTEGER, "
    "window_width INTEGER, window_height INTEGER, user_agent TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

// The loose table is in the file before open_fresh runs init_db, so the setup must accept a table
// that already exists.
struct ScriptCommandsOnALooseTable : ScriptCommands {
    ScriptCommandsOnALooseTable() : ScriptCommands(kLooseTable) {}
};

// For each damaged column the row must still be listed, with just that value replaced by its
// default, and a script beside it must be unaffected. Where a name can still reach the row, the
// load, config, save, rename and delete commands are then run on it in turn.
TEST_F(ScriptCommandsOnALooseTable, AValueThatDoesNotReadTakesItsColumnsDefaultAndHidesNothing) {
    struct Case {
        const char* assignment;  // applied to the row "bad"
        const char* key;         // the answers' key of that column
        json reads;
        const char* address;  // the name that finds the row afterwards; null when none can
    };
    // SQLite keeps a value that does not fit the column's type: 'abc' stays text and 1.5 stays a
    // real number in an INTEGER column, so both read as the default. A blob name with valid UTF-8
    // reads as text and can be addressed, and a NULL name is found as "". The byte C3 alone is a
    // cut UTF-8 sequence: it reads as "" too, but no name finds that row.
    const Case cases[] = {
        {"name = NULL", "name", "", ""},
        {"name = CAST('坏' AS BLOB)", "name", "坏", "坏"},
        {"name = CAST(X'C3' AS TEXT)", "name", "", nullptr},
        {"content = NULL", "content", "", "bad"},
        {"content = X'00FF'", "content", "", "bad"},
        {"content = CAST(X'FF' AS TEXT)", "content", "", "bad"},
        {"project_id = NULL", "project_id", "", "bad"},
        {"project_id = CAST(X'41FF42' AS TEXT)", "project_id", "", "bad"},
        {"proxy_enabled = NULL", "proxy_enabled", false, "bad"},
        {"proxy_enabled = 'yes'", "proxy_enabled", false, "bad"},
        {"proxy_server = NULL", "proxy_server", "", "bad"},
        {"launch_args = NULL", "launch_args", "", "bad"},
        {"window_x = NULL", "window_x", -1, "bad"},
        {"window_x = 'abc'", "window_x", -1, "bad"},
        {"window_y = NULL", "window_y", -1, "bad"},
        {"window_width = NULL", "window_width", 0, "bad"},
        {"window_width = 1.5", "window_width", 0, "bad"},
        {"window_height = NULL", "window_height", 0, "bad"},
        {"window_height = X'00'", "window_height", 0, "bad"},
        {"user_agent = NULL", "user_agent", "", "bad"},
        {"user_agent = X'00FF'", "user_agent", "", "bad"},
        {"created_at = NULL", "created_at", "", "bad"},
        {"created_at = 5", "created_at", "", "bad"},
        {"updated_at = NULL", "updated_at", "", "bad"},
    };
    // The keys that the list, load and config answers share. The values all differ from the
    // defaults, so a column that falls back by mistake is noticed.
    const json settings = {{"launch_args", "la"}, {"project_id", "p"},  {"proxy_enabled", true},
                           {"proxy_server", "ps"}, {"user_agent", "ua"}, {"window_height", 480},
                           {"window_width", 640},  {"window_x", 5},      {"window_y", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Each case starts from two new rows. AUTOINCREMENT does not reuse ids after the delete,
        // which is why the id is read again for each case.
        test::exec_sql(db, "DELETE FROM scripts");
        ok_text("db_save_script", {{"name", "good"}, {"content", "[]"}});
        ok_text("db_save_script", {{"name", "bad"},
                                   {"content", "[1]"},
                                   {"projectId", "p"},
                                   {"proxyEnabled", true},
                                   {"proxyServer", "ps"},
                                   {"launchArgs", "la"},
                                   {"windowX", 5},
                                   {"windowY", 6},
                                   {"windowWidth", 640},
                                   {"windowHeight", 480},
                                   {"userAgent", "ua"}});
        // Taken before the damage, since the row may have no usable name or time afterwards.
        auto saved = raw("SELECT id, created_at, updated_at FROM scripts WHERE name = 'bad'")[0];
        test::exec_sql(db, std::string("UPDATE scripts SET ") + c.assignment + " WHERE name = 'bad'");

        json row = settings;
        // row is what the list must show and record is what loading must give. The list has no
        // content and the load answer has no name, id or times.
        row.update({{"id", std::stoll(saved[0])}, {"name", "bad"}, {"created_at", saved[1]}, {"updated_at", saved[2]}});
        json record = settings;
        record["content"] = "[1]";
        // The checks keep a case from adding a key to an answer that lacks it. With "content =
        // NULL" only record changes, and with "name = NULL" only row does.
        if (row.contains(c.key)) row[c.key] = c.reads;
        if (record.contains(c.key)) record[c.key] = c.reads;

        json listed = json::parse(ok_text("db_list_scripts"));
        ASSERT_EQ(listed.size(), 2u);
        // Looked up by id, because the name may be the damaged value.
        auto bad = std::find_if(listed.begin(), listed.end(), [&](const json& r) { return r["id"] == row["id"]; });
        ASSERT_NE(bad, listed.end());
        EXPECT_EQ(*bad, row);
        // One unreadable value must not make the whole list fail or drop the other script.
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const json& r) { return r["name"] == "good"; }));
        if (!c.address) continue;

        // Loading and reading the config come before the save, which would reset the settings that
        // were left out and so wipe the damage under test.
        EXPECT_EQ(json::parse(ok_text("db_load_script", {{"name", c.address}})), record);
        record.erase("content");
        EXPECT_EQ(json::parse(ok_text("get_script_config", {{"name", c.address}})), record);
        // The answer must be the one for an update: saving under this name has to find the damaged
        // row and not insert a second one.
        EXPECT_EQ(ok_text("db_save_script", {{"name", c.address}, {"content", "[2]"}}),
                  std::string("脚本 '") + c.address + "' 已更新");
        ok_text("db_rename_script", {{"oldName", c.address}, {"newName", "renamed"}});
        // Read by id, to prove that this very row was renamed and not another.
        EXPECT_EQ(raw("SELECT name FROM scripts WHERE id = " + saved[0]), (test::Rows{{"renamed"}}));
        ok_text("db_delete_script", {{"name", "renamed"}});
        EXPECT_EQ(raw("SELECT COUNT(*) FROM scripts WHERE id = " + saved[0]), (test::Rows{{"0"}}));
    }
}

TEST_F(ScriptCommands, ValuesAreBoundNotSplicedIntoTheSql) {
    // Put into the SQL text as it is, this would end the statement early and drop the table. It
    // must come back unchanged from all three columns.
    const std::string hostile = "x'); DROP TABLE scripts; --";
    ok_text("db_save_script", {{"name", hostile}, {"content", hostile}, {"projectId", hostile}});
    EXPECT_EQ(raw("SELECT name, content, project_id FROM scripts"), (test::Rows{{hostile, hostile, hostile}}));
    // As part of the SQL the name would match every row. As a bound value it matches none, so the
    // count stays at 1.
    EXPECT_EQ(ok_text("db_delete_script", {{"name", "' OR 1=1 --"}}), "脚本 '' OR 1=1 --' 已删除");
    EXPECT_EQ(raw("SELECT COUNT(*) FROM scripts"), (test::Rows{{"1"}}));
}

TEST_F(ScriptCommands, RefusedArgumentsNeverReachTheDatabase) {
    // Types are not converted: a fraction or a numeric string is no window position, and 1 is no
    // boolean. The first case has a null name and the last lacks the content, and both of these
    // are required.
    const json cases[] = {
        {{"name", nullptr}, {"content", "[]"}},
        {{"name", "n"}, {"content", "[]"}, {"windowX", 1.5}},
        {{"name", "n"}, {"content", "[]"}, {"windowX", "10"}},
        {{"name", "n"}, {"content", "[]"}, {"proxyEnabled", 1}},
        {{"name", "n"}},
    };
    for (const json& args : cases) {
        SCOPED_TRACE(args.dump());
        error_text("db_save_script", args);
    }
    EXPECT_EQ(raw("SELECT COUNT(*) FROM scripts"), (test::Rows{{"0"}}));
}

TEST_F(ScriptCommands, DbInitLeavesAFilledSlotAlone) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ok_text("db_init"), "数据库已初始化");
    // The path line is printed when db_init opens a database, so empty output shows that it did
    // not open one again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Two copies of the program on one database file (two connections), each
// saving the same new names at the same moment: one save of each name stores
// it and the other updates it; none fails and neither is lost.
TEST_F(ScriptCommands, TwoProgramsOnOneFileSavingTheSameNewNamesBothSucceed) {
    constexpr int kNames = 40;
    // A separate state with its own connection stands in for the second program. The two share the
    // file but no lock in memory, so the database alone has to order their saves.
    AppState other(open_fresh(db));
    ASSERT_TRUE(other.db.lock_anyway()->has_value());
    AppState* const copies[] = {&state, &other};
    // Each thread adds to its own list, and the lists are read after the join, so they need no
    // lock.
    std::vector<CommandResult> answers[2];
    // Both threads wait here before each save, so the two saves of one name start together. Both
    // must arrive the same number of times, or the other would wait for ever.
    std::barrier side_by_side(2);
    auto save_each_name = [&](int copy) {
        for (int i = 0; i < kNames; ++i) {
            ScriptRecord script;
            // Tells which copy wrote the row; the final count accepts either, as the order of the
            // two saves is open.
            script.content = "copy " + std::to_string(copy);
            side_by_side.arrive_and_wait();
            answers[copy].push_back(db_save_script(*copies[copy], "脚本" + std::to_string(i), script));
        }
    };
    std::thread second(save_each_name, 1);
    save_each_name(0);
    second.join();

    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "脚本" + std::to_string(i);
        // Either copy may be first, so the two answers are compared without order. A multiset
        // keeps duplicates, so two equal answers cannot pass as one.
        std::multiset<std::string> texts;
        for (const auto& copy : answers) {
            const auto& answer = copy[static_cast<std::size_t>(i)];
            // An error text goes into the same set, so a failed save shows its reason in the
            // mismatch.
            texts.insert(answer.ok() ? answer.value() : answer.error());
        }
        EXPECT_EQ(texts, (std::multiset<std::string>{"脚本 '" + name + "' 已保存", "脚本 '" + name + "' 已更新"}));
    }
    // With 40 names both counts must be 40: a lost save would lower the first, and a doubled name
    // would make the two differ.
    EXPECT_EQ(raw("SELECT COUNT(*), COUNT(DISTINCT name) FROM scripts WHERE content IN ('copy 0', 'copy 1')"),
              (test::Rows{{std::to_string(kNames), std::to_string(kNames)}}));
    EXPECT_EQ(raw("PRAGMA integrity_check"), (test::Rows{{"ok"}}));
}

using Calls = std::vector<std::pair<std::string, json>>;

// Every database command but db_init, with arguments it would accept.
const Calls kDbCalls = {
    {"db_save_script", {{"name", "n"}, {"content", "c"}}},
    {"db_load_script", {{"name", "n"}}},
    {"db_list_scripts", json::object()},
    {"db_delete_script", {{"name", "n"}}},
    {"db_rename_script", {{"oldName", "a"}, {"newName", "b"}}},
    {"get_script_config", {{"name", "n"}}},
};

// The base fixture is built without a connection here, so its database slot starts empty.
struct ScriptCommandsWithoutConnection : test::CommandFixture {
    void expect_each_fails(const Calls& calls, const std::string& error) {
        for (const auto& [name, args] : calls) {
            auto result = call(name, args);
            // A fatal check in a helper leaves just the helper. The first command that succeeds
            // ends the loop, and the rest are not tried.
            ASSERT_FALSE(result.ok()) << name;
            EXPECT_EQ(result.error(), error) << name;
        }
    }
};

TEST_F(ScriptCommandsWithoutConnection, EveryCommandButInitAnswersNotInitialized) {
    expect_each_fails(kDbCalls, "数据库未初始化");
}

TEST(DbInit, OpensAndPreparesTheDatabase) {
    test::TempFolder folder;
    AppState state;
    const auto db = folder / "conf" / "data.db";
    // The folder has to be there beforehand: opening creates the file but no folders, as the
    // "missing" case below shows.
    std::filesystem::create_directories(db.parent_path());
    testing::internal::CaptureStdout();
    auto result = db_init(state, [&] { return db; });
    // The capture is ended before the first fatal check, so a failure there does not leave the
    // output redirected.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "数据库路径: \"" + db.string() + "\"\n");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "数据库初始化成功");
    EXPECT_EQ(test::column_names(db).size(), 14u);
    // The slot is filled by now, so a second call with the same path does not open the file again.
    EXPECT_EQ(db_init(state, [&] { return db; }).value(), "数据库已初始化");

    AppState unopenable;
    testing::internal::CaptureStdout();
    auto refused = db_init(unopenable, [&] { return folder / "missing" / "data.db"; });
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "打开数据库失败: unable to open database file");
    // A failed start leaves the slot empty, so the same state can be used for the next attempt
    // below.
    EXPECT_FALSE(unopenable.db.lock_anyway()->has_value());

    // SQLite opens a file without reading its header, so the junk is noticed at the first
    // statement. The error therefore speaks of creating the table and not of opening the database.
    test::write_file(folder / "junk.db", std::string(4096, 'x'));
    testing::internal::CaptureStdout();
    auto broken = db_init(unopenable, [&] { return folder / "junk.db"; });
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "创建表失败: file is not a database");
    // The connection did open in this case, but it must not be kept when the table setup fails.
    EXPECT_FALSE(unopenable.db.lock_anyway()->has_value());
}

TEST_F(ScriptCommandsWithoutConnection, ABrokenDbLockIsReportedByEveryCommand) {
    try {
        // The guard needs a name so that it lives until the throw. It is then released while the
        // exception unwinds, and that marks the lock as broken.
        auto held = state.db.lock_anyway();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    Calls calls = kDbCalls;
    // db_init is added here because it takes the same lock. An empty slot is no error for it, but
    // a broken lock is.
    calls.insert(calls.begin(), {"db_init", json::object()});
    expect_each_fails(calls, "锁获取失败: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace qv
