#include "agents/keyed_gate.h"

namespace qv {

KeyedGate::Pass::Pass(KeyedGate& gate, std::string key) : gate_(gate), key_(std::move(key)) {
    std::unique_lock lock(gate_.mutex_);
    gate_.left_.wait(lock, [&] { return !gate_.held_.contains(key_); });
    gate_.held_.insert(key_);
}

KeyedGate::Pass::~Pass() {
    {
        std::lock_guard lock(gate_.mutex_);
        gate_.held_.erase(key_);
    }
    gate_.left_.notify_all();
}

}  // namespace qv
