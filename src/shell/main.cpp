// Start-up: failure handler, script database, application state, then the host.
#include <cstdlib>
#include <iostream>

#include "host/frontend.h"
#include "platform/standard_streams.h"
#include "shell/db_location.h"
#include "shell/db_schema.h"
#include "shell/panic.h"

namespace {

int start(int argc, char** argv) {
    using namespace qv;
    auto path = db_path();
    print_db_path(path);

    auto connection = SqliteConnection::open_file(path);
    if (!connection) panic("无法打开数据库: " + connection.error());
    if (auto schema = init_db(connection.value()); !schema) panic("无法初始化数据库: " + schema.error());

    // These live until the process ends: detached workers and server threads may still use them.
    auto* state = new AppState(std::move(connection).value());
    auto* runtime = new Runtime;
    auto* dispatcher = new Dispatcher(*state, *runtime, build_command_table());
    return run_frontend(*state, *dispatcher, *runtime, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    qv::keep_standard_streams_open();
    qv::install_panic_hook();
    int code = qv::kPanicExitCode;
    try {
        code = start(argc, argv);
    } catch (...) {
        qv::panic_hook(std::current_exception());
    }
    std::cout.flush();
    std::_Exit(code);
}
