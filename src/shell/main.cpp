// Start-up: failure handler, script database, application state, then the host.
#include <malloc.h>

#include <cstdlib>
#include <iostream>

#include "host/frontend.h"
#include "host/start_failure_dialog.h"
#include "platform/log_line.h"
#include "platform/standard_streams.h"
#include "shell/db_location.h"
#include "shell/db_schema.h"
#include "shell/panic.h"

namespace {

// Each thread that allocates gets an arena of its own, up to eight per core,
// and the free top of such an arena is kept whatever is trimmed (after a
// burst of 1 MB answers, some 5 MB in each). With one arena for all, the
// runtime's trim after a burst gives back everything that is free; the
// workers contend little for it, since the commands they run are not bound
// by allocation. Set before any thread starts.
void use_one_allocator_arena() { mallopt(M_ARENA_MAX, 1); }

int start(int argc, char** argv) {
    using namespace qv;
    auto path = db_path();
    print_db_path(path);

    auto connection = SqliteConnection::open_file(path);
    if (!connection) fail_start("无法打开数据库", connection.error());
    if (auto schema = init_db(connection.value()); !schema) fail_start("无法初始化数据库", schema.error());

    // These live until the process ends: detached workers and server threads may still use them.
    auto* state = new AppState(std::move(connection).value());
    auto* runtime = new Runtime;
    auto* dispatcher = new Dispatcher(*state, *runtime, build_command_table());
    return run_frontend(*state, *dispatcher, *runtime, argc, argv);
}

// The program ends before any window: the user learns why on standard
// error, and in a dialog when there is a display.
void tell_user(const qv::StartFailure& failure, int argc, char** argv) {
    qv::log_error_line(failure.what());
    qv::show_start_failure(failure.message(), failure.cause(), argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    use_one_allocator_arena();
    qv::keep_standard_streams_open();
    qv::install_panic_hook();
    int code = qv::kPanicExitCode;
    try {
        code = start(argc, argv);
    } catch (const qv::StartFailure& failure) {
        qv::panic_hook(std::current_exception());
        tell_user(failure, argc, argv);
    } catch (...) {
        qv::panic_hook(std::current_exception());
    }
    std::cout.flush();
    std::_Exit(code);
}
