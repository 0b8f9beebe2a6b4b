#pragma once
// A server's turn: one holder at a time, served in the order they asked. A
// holder either blocks its thread until the turn is its, or leaves a step
// that is called once it is, so that calls queued for the turn hold no thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace qv {

// Where a waiter joins the line: after those waiting, or ahead of them (a
// stop's tab close, which the waiting calls must not hold up).
enum class TurnPlace { last, ahead };

class ServerTurn : public std::enable_shared_from_this<ServerTurn> {
public:
    // Holding the turn: copies share it, and it passes on once the last goes.
    class Hold {
    private:
        friend class ServerTurn;
        struct Release {
            explicit Release(std::shared_ptr<ServerTurn> owner) : turn(std::move(owner)) {}
            Release(const Release&) = delete;
            Release& operator=(const Release&) = delete;
            ~Release() { turn->pass_on(); }
            std::shared_ptr<ServerTurn> turn;
        };
        explicit Hold(std::shared_ptr<ServerTurn> turn) : release_(std::make_shared<Release>(std::move(turn))) {}
        std::shared_ptr<Release> release_;
    };

    // Blocks until the turn is free; nothing when `stop` is requested first
    // (the waiter then leaves the line).
    std::optional<Hold> wait(std::stop_token stop = {}, TurnPlace place = TurnPlace::last);

    // Calls `step` once the turn is free: right here when it is free now
    // (true then), else on the thread that lets it go.
    bool when_free(std::function<void(Hold)> step, TurnPlace place = TurnPlace::last);

    // Waiters in the line now, those that left it included; for tests and figures.
    std::size_t waiting();

private:
    // Puts `hand` in the line at `place`; the mutex is held.
    void join(std::function<bool()> hand, TurnPlace place);
    void pass_on();

    std::mutex mutex_;
    std::condition_variable_any handed_;
    bool taken_ = false;
    // Each entry hands the turn to one waiter, in the order they came; false
    // when that waiter has left, and the turn goes to the next.
    std::deque<std::function<bool()>> line_;
};

}  // namespace qv
