// Stand-in front end until the window host lands: shows what the backend holds.
#include <future>
#include <iostream>

#include "host/frontend.h"

namespace qv {

int run_frontend(AppState&, Dispatcher& dispatcher, Runtime&, int, char**) {
    for (const char* command : {"db_list_scripts", "list_browser_dirs"}) {
        std::promise<CommandResult> answered;
        dispatcher.call(command, nlohmann::json::object(), [&](CommandResult r) { answered.set_value(std::move(r)); });
        CommandResult result = answered.get_future().get();
        std::cout << command << ": " << (result.ok() ? result.value() : "错误: " + result.error()) << "\n";
    }
    return 0;
}

}  // namespace qv
