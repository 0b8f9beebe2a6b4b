#include "mcp/pending_starts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mcp/request.h"

namespace qv {

bool PendingStart::attach(const CommandSender& server) {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::under_way) return false;
    server_ = server;
    return true;
}

bool PendingStart::called_off() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::called_off;
}

bool PendingStart::complete() {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::called_off) return false;
    phase_ = Phase::complete;
    server_.reset();
    return true;
}

std::optional<CommandSender> PendingStart::call_off() {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::under_way) return std::nullopt;
    phase_ = Phase::called_off;
    return std::exchange(server_, std::nullopt);
}

PendingStarts::Entry::~Entry() {
    if (start_) list_->leave(start_.get());
}

PendingStarts::Entry PendingStarts::enter(StartKey key) {
    auto start = std::make_shared<PendingStart>();
    {
        std::lock_guard lock(mutex_);
        listed_.push_back({std::move(key), start});
    }
    return Entry(*this, std::move(start));
}

void PendingStarts::leave(const PendingStart* start) {
    {
        std::lock_guard lock(mutex_);
        listed_.remove_if([&](const Listed& listed) { return listed.start.get() == start; });
    }
    left_.notify_all();
}

bool PendingStarts::call_off(const StartKey& key, std::chrono::milliseconds limit) {
    return call_off_where([&](const StartKey& listed) { return listed == key; }, limit);
}

void PendingStarts::call_off_all(std::chrono::milliseconds limit) {
    call_off_where([](const StartKey&) { return true; }, limit);
}

bool PendingStarts::call_off_where(const std::function<bool(const StartKey&)>& chosen,
                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<PendingStart>> called;
    {
        std::lock_guard lock(mutex_);
        for (const auto& listed : listed_)
            if (chosen(listed.key)) called.push_back(listed.start);
    }
    for (const auto& start : called) {
        // The Shutdown also ends the start's wait for its initialize reply.
        if (auto server = start->call_off()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            (void)request_shutdown(*server, std::max(left, std::chrono::milliseconds(0)));
        }
    }
    std::unique_lock lock(mutex_);
    left_.wait_until(lock, deadline, [&] {
        return std::none_of(listed_.begin(), listed_.end(), [&](const Listed& listed) {
            return std::find(called.begin(), called.end(), listed.start) != called.end();
        });
    });
    return !called.empty();
}

}  // namespace qv
