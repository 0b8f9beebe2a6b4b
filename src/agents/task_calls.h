#pragma once
// The tool calls of one task that are not answered yet. A stop or a cancel
// answers them at once: a call still waiting for the server's turn is never
// sent, the one on the server is called off there, the turn it held passes
// on, and its late reply is dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agents/shared_server.h"
#include "mcp/handle.h"
#include "mcp/worker_command.h"
#include "shell/command.h"

namespace qv {

class TaskCalls : public std::enable_shared_from_this<TaskCalls> {
public:
    // One call, answered once: by its reply, or by the stop or cancel that ends it.
    class Call : public std::enable_shared_from_this<Call> {
    public:
        Call(Responder respond, std::weak_ptr<TaskCalls> calls, std::uint64_t number)
            : respond_(std::move(respond)), calls_(std::move(calls)), number_(number) {}

        // Answers the call unless it was ended already; the turn it held passes on.
        void answer(CommandResult result);

        // Keeps the server's turn until the call is answered. False when it was
        // ended already: the turn passes on at once.
        bool hold(HeldTurn turn);

        bool ended() const;

        // Sends the call's request, unless the call was ended already: a stop
        // or cancel from now on calls it off on `server`. Nothing when not sent.
        std::optional<Result<ReplyReceiver<McpReply>>> send_unless_ended(const CommandSender& server,
                                                                        std::string method, nlohmann::json params);

    private:
        friend class TaskCalls;
        // Ends the call with `text` (`sent_text` once its request went out).
        void end(const std::string& text, const std::string& sent_text);

        mutable std::mutex mutex_;
        Responder respond_;
        std::weak_ptr<TaskCalls> calls_;
        std::uint64_t number_;
        bool ended_ = false;
        std::optional<HeldTurn> turn_;
        std::optional<CommandSender> server_;    // where its request went
        std::optional<std::uint64_t> id_;        // the request's id, once written
        std::optional<std::string> called_off_;  // why, when it was ended before its id was known
    };

    // A new call answered through `respond`; nothing once the task was
    // stopped, and `respond` is given `stopped_text` then.
    std::shared_ptr<Call> add(const Responder& respond, const std::string& stopped_text);

    // Ends every call not answered yet with `text`; later calls go on.
    void cancel(const std::string& text);

    // Ends every call, a waiting one with `queued_text`, one whose request
    // went out with `sent_text`; later calls are refused with `queued_text`.
    void stop(const std::string& queued_text, const std::string& sent_text);

private:
    void end_all(const std::string& text, const std::string& sent_text);
    void forget(std::uint64_t number);

    std::mutex mutex_;
    bool stopped_ = false;
    std::uint64_t counter_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Call>> open_;
};

}  // namespace qv
