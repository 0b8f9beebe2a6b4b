/*
 * Admits one holder per key: a pass waits until its key is absent from the gate's set, inserts it,
 * and on destruction erases it and wakes the waiters.
 */
#include "agents/keyed_gate.h"

namespace qv {

KeyedGate::Pass::Pass(KeyedGate& gate, std::string key, std::stop_token stop) : gate_(gate), key_(std::move(key)) {
    std::unique_lock lock(gate_.mutex_);
    entered_ = gate_.left_.wait(lock, stop, [&] { return !gate_.held_.contains(key_); });
    if (entered_) gate_.held_.insert(key_);
}

std::shared_ptr<KeyedGate::Pass> KeyedGate::try_enter(std::string key) {
    std::stop_source given_up;
    given_up.request_stop();  // the wait ends at once: only a free key lets the pass through
    auto pass = std::make_shared<Pass>(*this, std::move(key), given_up.get_token());
    return *pass ? pass : nullptr;
}

KeyedGate::Pass::~Pass() {
    if (!entered_) return;
    {
        std::lock_guard lock(gate_.mutex_);
        gate_.held_.erase(key_);
    }
    // Waiters for different keys share this condition variable, so waking just one could pick a
    // waiter whose key is still held.
    gate_.left_.notify_all();
}

}  // namespace qv
