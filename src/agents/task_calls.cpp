/*
 * Tracks a task's open calls so that each is answered once, by its reply, a cancel or a stop.
 * TaskCalls keeps them by number, and each call has its own mutex and an ended flag: the first of
 * answer and end to set it responds, and the later one returns without effect. Responses and
 * cancel notices go out after these locks are released.
 */
#include "agents/task_calls.h"

#include "mcp/request.h"

namespace qv {

std::shared_ptr<TaskCalls> new_task_calls() { return std::make_shared<TaskCalls>(); }

namespace {
// Tells the server to give up a request it is working on (the MCP way: it then sends no reply).
void call_off_on_server(const CommandSender& server, std::uint64_t id, const std::string& reason) {
    (void)send_notification(server, "notifications/cancelled", {{"requestId", id}, {"reason", reason}});
}
}  // namespace

void TaskCalls::Call::answer(CommandResult result) {
    std::optional<HeldTurn> turn;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        // Moved out so that the turn is let go at return, with mutex_ free and the response given:
        // passing it on can run another waiter's step on this thread.
        turn = std::exchange(turn_, std::nullopt);
    }
    if (auto calls = calls_.lock()) calls->forget(number_);
    respond_(std::move(result));
}

bool TaskCalls::Call::hold(HeldTurn turn) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    turn_ = std::move(turn);
    return true;
}

bool TaskCalls::Call::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::optional<Result<ReplyReceiver<McpReply>>> TaskCalls::Call::send_unless_ended(const CommandSender& server,
                                                                                  std::string method,
                                                                                  nlohmann::json params) {
    // Held through send_request, so end cannot slip between the check and the send. The callback
    // below locks the same mutex, so it must not run on this thread inside that call.
    std::lock_guard lock(mutex_);
    if (ended_) return std::nullopt;
    server_ = server;
    // The id comes on the server's I/O thread; a call ended before it was
    // written is called off on the server now.
    auto written = [self = weak_from_this()](std::uint64_t id) {
        auto call = self.lock();
        if (!call) return;
        std::optional<std::string> reason;
        std::optional<CommandSender> server;
        {
            std::lock_guard lock(call->mutex_);
            call->id_ = id;
            reason = call->called_off_;
            server = call->server_;
        }
        if (reason) call_off_on_server(*server, id, *reason);
    };
    return send_request(server, std::move(method), std::move(params), std::move(written));
}

void TaskCalls::Call::end(const std::string& text, const std::string& sent_text) {
    std::optional<HeldTurn> turn;
    std::optional<std::uint64_t> id;
    std::optional<CommandSender> server;
    std::string answer = text;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        turn = std::exchange(turn_, std::nullopt);
        if (server_) {
            server = server_;
            answer = sent_text;
            id = id_;
            // No id yet, so the reason is left for the `written` callback, which stores the id and
            // reads the reason under this mutex. Exactly one of the two sides thus has both and
            // sends the notice.
            if (!id) called_off_ = sent_text;
        }
    }
    if (id) call_off_on_server(*server, *id, sent_text);
    respond_(failure(answer));
}

std::shared_ptr<TaskCalls::Call> TaskCalls::add(const Responder& respond, const std::string& stopped_text) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            auto number = ++counter_;
            auto call = std::make_shared<Call>(respond, weak_from_this(), number);
            open_.emplace(number, call);
            return call;
        }
    }
    // Null tells the caller that the call was already answered here and must not go on.
    respond(failure(stopped_text));
    return nullptr;
}

void TaskCalls::cancel(const std::string& text) { end_all(text, text); }

void TaskCalls::stop(const std::string& queued_text, const std::string& sent_text) {
    {
        std::lock_guard lock(mutex_);
        // Set before the table is emptied: a call added earlier is found in open_ and ended, a
        // later one is refused by add.
        stopped_ = true;
    }
    end_all(queued_text, sent_text);
}

void TaskCalls::end_all(const std::string& text, const std::string& sent_text) {
    std::map<std::uint64_t, std::shared_ptr<Call>> open;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that calls end without this mutex; a responder that adds another call
        // would otherwise deadlock.
        open.swap(open_);
    }
    for (auto& [number, call] : open) call->end(text, sent_text);
}

void TaskCalls::forget(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    open_.erase(number);
}

}  // namespace qv
