/*
 * Puts starts and stops into one numbered order and cancels the starts that a stop comes after.
 * Each PendingStart guards its phase and attached server with its own mutex, while PendingStarts
 * guards the list, the open stops and the counter with another. Cancelling marks the chosen
 * starts, sends Shutdown to their servers, then waits on a condition variable that leaving and
 * pausing starts notify. Where both mutexes are needed, the list's is taken first.
 */
#include "mcp/pending_starts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mcp/worker_command.h"

namespace qv {

bool PendingStart::begin() {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::called_off) return false;
    running_ = true;
    return true;
}

void PendingStart::pause() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    // Runs with this start's mutex released: the callback takes the list's mutex, and a waiting
    // stop holds that one while it calls running(). Holding both here in the opposite order could
    // deadlock.
    if (paused_) paused_();  // a stop that waits for this start goes on now, not after the pause
}

bool PendingStart::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// A completed start is refused here as well as one called off.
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

// The phase stays under way, so the start can attach another server later and can still be called
// off.
bool PendingStart::detach() {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::called_off) return false;
    server_.reset();
    return true;
}

bool PendingStart::complete() {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::called_off) return false;
    phase_ = Phase::complete;
    server_.reset();
    return true;
}

std::optional<CommandSender> PendingStart::call_off() {
    std::optional<CommandSender> server;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::under_way) return std::nullopt;
        phase_ = Phase::called_off;
        // The server moves out together with the phase change, so of several stoppers only the
        // first gets it to shut down.
        server = std::exchange(server_, std::nullopt);
    }
    stop_.request_stop();  // runs the waits' wake-ups: outside the mutex
    return server;
}

PendingStarts::Entry::~Entry() {
    if (start_) list_->leave(start_.get());
}

PendingStarts::Entry PendingStarts::enter(StartKey key, const StopMark* own_stop) {
    // running_ changes under the start's own mutex, so the list's mutex is taken before notifying.
    // Otherwise the wake-up could fall between a waiter's check and its sleep and be lost.
    auto start = std::make_shared<PendingStart>([this] {
        std::lock_guard lock(mutex_);
        left_.notify_all();
    });
    bool closed = false;
    {
        std::lock_guard lock(mutex_);
        // A restart's start shares its stop's number. Both comparisons are strict, so with stop 4
        // and start 4 the stop neither cancels the start nor delays it.
        listed_.push_back({std::move(key), own_stop ? own_stop->order_ : next_order_++, start, nullptr});
        // Read under the same lock as the listing: a close either finds this entry in the list or
        // has set the flag before this point, so no start slips between the two.
        closed = closing_;
    }
    if (closed) start->call_off();
    return Entry(*this, std::move(start));
}

void PendingStarts::leave(const PendingStart* start) {
    {
        std::lock_guard lock(mutex_);
        listed_.remove_if([&](const Listed& listed) { return listed.start.get() == start; });
    }
    left_.notify_all();
}

// The moved-from mark loses its list, so its destructor does not end the stop early.
PendingStarts::StopMark::StopMark(StopMark&& other) noexcept
    : list_(std::exchange(other.list_, nullptr)), order_(other.order_) {}

PendingStarts::StopMark::~StopMark() {
    if (list_) list_->stop_over(order_);
}

PendingStarts::StopMark PendingStarts::mark_stop(StartKey key) {
    std::lock_guard lock(mutex_);
    stops_.push_back({std::move(key), next_order_});
    return StopMark(*this, next_order_++);
}

// With stop 2 open, start 3 of the same key waits while start 1 does not; other keys are
// unaffected.
bool PendingStarts::behind_a_stop(const Listed& listed) const {
    return std::any_of(stops_.begin(), stops_.end(),
                       [&](const MarkedStop& stop) { return stop.key == listed.key && stop.order < listed.order; });
}

void PendingStarts::after_earlier_stops(const PendingStart& start, std::function<void()> next) {
    {
        std::lock_guard lock(mutex_);
        auto listed = std::find_if(listed_.begin(), listed_.end(),
                                   [&](const Listed& entry) { return entry.start.get() == &start; });
        if (listed != listed_.end() && behind_a_stop(*listed)) {
            // Check and storing share one lock, so the last stop cannot end between them and leave
            // `next` waiting forever.
            listed->after_stops = std::move(next);
            return;
        }
    }
    next();
}

void PendingStarts::stop_over(std::uint64_t order) {
    std::vector<std::function<void()>> free_to_go;
    {
        std::lock_guard lock(mutex_);
        stops_.remove_if([&](const MarkedStop& stop) { return stop.order == order; });
        // With stops 2 and 5 open, the end of 2 leaves start 6 waiting for 5. The exchange clears
        // the stored function, so it runs once.
        for (auto& listed : listed_)
            if (listed.after_stops && !behind_a_stop(listed)) free_to_go.push_back(std::exchange(listed.after_stops, nullptr));
    }
    // Run without the mutex, since a continuation may come back to this list, for example to leave
    // it.
    for (auto& next : free_to_go) next();
}

bool PendingStarts::call_off(const StartKey& key, std::chrono::milliseconds limit, const StopMark* asked) {
    return call_off_where(
        [&](const Listed& listed) { return listed.key == key && (!asked || listed.order < asked->order_); }, limit);
}

void PendingStarts::call_off_all(std::chrono::milliseconds limit,
                                 const std::function<std::vector<CommandSender>()>& running) {
    set_closing(true);
    call_off_where([](const Listed&) { return true; }, limit, running);
}

void PendingStarts::set_closing(bool closing) {
    std::lock_guard lock(mutex_);
    closing_ = closing;
}

bool PendingStarts::call_off_where(const std::function<bool(const Listed&)>& chosen, std::chrono::milliseconds limit,
                                   const std::function<std::vector<CommandSender>()>& running) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // These shared pointers keep the starts alive after their entries leave, so the comparison in
    // the final wait cannot match a new start at a reused address.
    std::vector<std::shared_ptr<PendingStart>> called;
    {
        std::lock_guard lock(mutex_);
        for (const auto& listed : listed_)
            if (chosen(listed)) called.push_back(listed.start);
    }
    // Every start is marked first, so that none begins on a worker that
    // another's end frees (nor stores a server once the running ones are
    // read); then every server is told, then waited for: their trees end
    // side by side. The Shutdown also ends the start's wait for its
    // initialize reply.
    std::vector<CommandSender> servers;
    for (const auto& start : called)
        if (auto server = start->call_off()) servers.push_back(*server);
    if (running)
        for (auto& server : running()) servers.push_back(std::move(server));
    std::vector<ReplyReceiver<std::string>> acknowledgements;
    for (const auto& server : servers) {
        auto [reply, receiver] = make_reply_channel<std::string>();
        // A server that refuses the command gets no place among the acknowledgements, so no time
        // is spent waiting for it.
        if (server.send(Shutdown{std::move(reply)})) acknowledgements.push_back(std::move(receiver));
    }
    for (auto& acknowledgement : acknowledgements) {
        // All waits share one deadline: with a limit of 5000 ms, a first wait of 3000 leaves 2000
        // for the rest. Once it has passed, the remaining waits get 0.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        (void)acknowledgement.wait_for(std::max(left, std::chrono::milliseconds(0)));
    }
    // Starts that hold no thread never begin again: nothing to wait for.
    std::unique_lock lock(mutex_);
    // Only the starts called off here count, so one listed later does not prolong the wait. At the
    // deadline the wait ends even if some still run.
    left_.wait_until(lock, deadline, [&] {
        return std::none_of(listed_.begin(), listed_.end(), [&](const Listed& listed) {
            return listed.start->running() && std::find(called.begin(), called.end(), listed.start) != called.end();
        });
    });
    // Tells whether a start was chosen, not whether it ended in time.
    return !called.empty();
}

}  // namespace qv
