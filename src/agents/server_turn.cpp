#include "agents/server_turn.h"

namespace qv {

ServerTurn::Hold ServerTurn::wait() {
    std::unique_lock lock(mutex_);
    if (taken_) {
        auto given = std::make_shared<bool>(false);
        line_.push_back([this, given] {
            {
                std::lock_guard handing(mutex_);
                *given = true;
            }
            handed_.notify_all();
        });
        handed_.wait(lock, [&] { return *given; });
    }
    taken_ = true;
    return Hold(shared_from_this());
}

void ServerTurn::when_free(std::function<void(Hold)> step) {
    {
        std::lock_guard lock(mutex_);
        if (taken_) {
            line_.push_back([self = shared_from_this(), step = std::move(step)] { step(Hold(self)); });
            return;
        }
        taken_ = true;
    }
    step(Hold(shared_from_this()));
}

void ServerTurn::pass_on() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (line_.empty()) {
            taken_ = false;
            return;
        }
        next = std::move(line_.front());
        line_.pop_front();
    }
    next();  // the turn stays taken: it is the next waiter's now
}

}  // namespace qv
