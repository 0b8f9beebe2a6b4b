#include "support/command_call.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace qv::test {

CommandResult call_command(Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args) {
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto answer = answered->get_future();
    dispatcher.call(name, args, [answered](CommandResult result) { answered->set_value(std::move(result)); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("no answer from " + name + " within 60 s");
    return answer.get();
}

}  // namespace qv::test
