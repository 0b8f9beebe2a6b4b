/*
 * Counts answers under one mutex as they arrive through callbacks, and wakes waiters after each
 * one, so that a test can send many calls and then wait for the total.
 */
#include "support/answer_tally.h"

namespace qv::test {

Responder::Answer AnswerTally::record() {
    return [this](CommandResult result) {
        {
            std::lock_guard lock(mutex_);
            ++total_;
            if (result.ok())
                ++succeeded_;
            else
                ++failures_[result.error()];
        }
        // Notified after the inner block has released the mutex, so a woken waiter does not run
        // straight into a held lock.
        changed_.notify_all();
    };
}

bool AnswerTally::wait_for(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return total_ >= count; });
}

int AnswerTally::total() {
    std::lock_guard lock(mutex_);
    return total_;
}

int AnswerTally::succeeded() {
    std::lock_guard lock(mutex_);
    return succeeded_;
}

std::map<std::string, int> AnswerTally::failures() {
    std::lock_guard lock(mutex_);
    return failures_;
}

}  // namespace qv::test
