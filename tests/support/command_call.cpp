/*
 * Turns the dispatcher's callback answers into futures. ask_command hands out a shared future, and
 * the two waiting functions give it a bounded time, then record a test failure and return a failed
 * result instead of blocking for good.
 */
#include "support/command_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace qv::test {

std::shared_future<CommandResult> ask_command(Dispatcher& dispatcher, const std::string& name,
                                              const nlohmann::json& args) {
    // Shared with the callback, because the answer may come after this function has returned or
    // after the caller gave up waiting; the promise lives as long as the callback does.
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto answer = answered->get_future().share();
    dispatcher.call(name, args, [answered](CommandResult result) { answered->set_value(std::move(result)); });
    return answer;
}

CommandResult answer_within(const std::shared_future<CommandResult>& answer, std::chrono::milliseconds bound) {
    if (answer.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within " << bound.count() << " ms";
        return failure("test: no answer in time");
    }
    return answer.get();
}

CommandResult call_command(Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args) {
    auto answer = ask_command(dispatcher, name, args);
    if (answer.wait_for(std::chrono::seconds(150)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer from " << name << " within 150 s";
        return failure("test: no answer from " + name);
    }
    return answer.get();
}

}  // namespace qv::test
