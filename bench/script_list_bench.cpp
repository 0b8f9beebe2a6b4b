// db_list_scripts over 10,000 stored scripts, through the dispatcher, against
// the same query in the sqlite3 command-line shell.
#include "bench_support.h"
#include "shell/app_state.h"
#include "shell/db_schema.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "shell/sqlite_statement.h"
#include "support/command_call.h"
#include "support/temp_folder.h"

namespace {

constexpr int kScripts = 10000;
constexpr int kRuns = 15;

// All rows go into one transaction; without it every insert would commit on its own and the fill
// would take far longer.
void fill(qv::SqliteConnection& db) {
    sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
    const std::string content(400, 'c');
    for (int i = 0; i < kScripts; ++i) {
        auto insert = qv::SqliteStatement::prepare(
            db,
            "INSERT INTO scripts (name, content, project_id, proxy_enabled, proxy_server, launch_args, window_x, "
            "window_y, window_width, window_height, user_agent, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "?9, ?10, ?11, datetime('now', ?12))");
        std::string name = "脚本 " + std::to_string(i);
        std::string project = "project-" + std::to_string(i % 50);
        // Row i is dated i seconds back, so row 0 is the newest and row 9999 is about 2 h 46 min
        // old. datetime keeps whole seconds: when the clock ticks between two inserts, both rows
        // can get the same time.
        std::string age = "-" + std::to_string(i) + " seconds";
        // Values are bound by position, ?1 to ?12, so their order must follow the column list
        // above.
        insert.value().bind({name, content, project, std::int64_t{i % 2}, "http://127.0.0.1:8080",
                             "--disable-gpu\n--lang=zh-CN", std::int64_t{i % 1000}, std::int64_t{-1},
                             std::int64_t{1280}, std::int64_t{800}, "Mozilla/5.0 bench", age});
        insert.value().run();
    }
    sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace

int main() {
    using namespace qv;
    test::TempFolder scratch;
    const auto db_file = scratch / "data.db";
    auto connection = SqliteConnection::open_file(db_file);
    // The schema has to be in place before fill inserts into scripts. A failed open ends here,
    // before init_db would use the connection.
    if (!connection || !init_db(connection.value())) return 1;
    fill(connection.value());

    // The connection moves into the state, so nothing below may use the local one; the fill has to
    // come earlier.
    AppState state(std::move(connection).value());
    Runtime runtime;
    // Declared after the state and runtime it is given, so it is destroyed before them.
    Dispatcher dispatcher(state, runtime, build_command_table());
    std::size_t answer_bytes = 0;
    auto list_once = [&] {
        auto result = test::call_command(dispatcher, "db_list_scripts");
        if (!result) throw std::runtime_error(result.error());
        answer_bytes = result.value().size();
    };
    list_once();
    double ours = bench::median_ms(kRuns, list_once);

    // The content column is left out: its 400 bytes per row weigh on the file but not on the
    // answer.
    const std::string query =
        "SELECT id, name, project_id, proxy_enabled, proxy_server, launch_args, window_x, window_y, window_width, "
        "window_height, user_agent, created_at, updated_at FROM scripts ORDER BY updated_at DESC";
    // mode is captured by copy because the returned lambda outlives this parameter; db_file and
    // query live until main ends and are held by reference.
    auto shell = [&](const char* mode) {
        return [&, mode] {
            // The query sits in double quotes for the shell, so it must contain no double quote,
            // dollar sign or backtick.
            bench::run_shell(std::string("sqlite3 ") + mode + " " + bench::quoted(db_file) + " \"" + query +
                             "\" > /dev/null");
        };
    };
    double json_mode = bench::median_ms(kRuns, shell("-json"));
    double plain_mode = bench::median_ms(kRuns, shell("-list"));

    bench::figure("db_list_scripts over %d scripts (answer %zu bytes), median of %d runs\n", kScripts, answer_bytes,
                  kRuns);
    bench::report("db_list_scripts through the dispatcher", ours, "sqlite3 -json (process included)", json_mode);
    // The ratio is ours over the shell's: below 1 means the dispatcher answered faster.
    bench::figure("%-44s %10.2f ms (ratio %.2f)\n", "sqlite3 -list (process included)", plain_mode, ours / plain_mode);
    return 0;
}
