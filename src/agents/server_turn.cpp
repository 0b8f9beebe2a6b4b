/*
 * Passes a single turn along a line of closures, one per waiter, guarded by one mutex. Blocked
 * threads and queued steps join the same line; when the last copy of a Hold goes, pass_on pops
 * closures until one accepts or the line is empty. The object must be owned by a shared_ptr, since
 * a Hold is built from shared_from_this.
 */
#include "agents/server_turn.h"

namespace qv {

std::optional<ServerTurn::Hold> ServerTurn::wait(std::stop_token stop, TurnPlace place) {
    std::unique_lock lock(mutex_);
    if (taken_) {
        enum class Waiter { waiting, given, left };
        auto waiter = std::make_shared<Waiter>(Waiter::waiting);
        auto hand = [this, waiter] {
            {
                std::lock_guard handing(mutex_);
                // A waiter that left stays in the line as a dead entry; false makes pass_on try
                // the next one.
                if (*waiter == Waiter::left) return false;
                *waiter = Waiter::given;
            }
            handed_.notify_all();
            return true;
        };
        join(std::move(hand), place);
        handed_.wait(lock, stop, [&] { return *waiter == Waiter::given; });
        if (*waiter != Waiter::given) {
            *waiter = Waiter::left;
            return std::nullopt;
        }
    }
    // Already true after a hand-over: pass_on leaves it set, so no newcomer slips in between.
    taken_ = true;
    return Hold(shared_from_this());
}

bool ServerTurn::when_free(std::function<void(Hold)> step, TurnPlace place) {
    {
        std::lock_guard lock(mutex_);
        if (taken_) {
            auto hand = [self = shared_from_this(), step = std::move(step)] {
                step(Hold(self));
                return true;
            };
            join(std::move(hand), place);
            return false;
        }
        taken_ = true;
    }
    step(Hold(shared_from_this()));
    return true;
}

std::size_t ServerTurn::waiting() {
    std::lock_guard lock(mutex_);
    return line_.size();
}

void ServerTurn::join(std::function<bool()> hand, TurnPlace place) {
    if (place == TurnPlace::ahead)
        line_.push_front(std::move(hand));
    else
        line_.push_back(std::move(hand));
}

void ServerTurn::pass_on() {
    for (;;) {
        std::function<bool()> next;
        {
            std::lock_guard lock(mutex_);
            if (line_.empty()) {
                taken_ = false;
                return;
            }
            next = std::move(line_.front());
            line_.pop_front();
        }
        // Called with the mutex released, because a blocked waiter's closure locks it again and a
        // step may ask for the turn itself.
        if (next()) return;  // the turn stays taken: it is the next waiter's now
    }
}

}  // namespace qv
