#include "shell/runtime.h"

#include <algorithm>

#include <malloc.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/panic.h"

namespace qv {

namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(5);
// How long every worker must have been idle before memory is given back:
// a steady run of calls is not slowed by a trim after each one.
constexpr auto kTrimAfterQuiet = std::chrono::seconds(1);
using Clock = std::chrono::steady_clock;

struct Job {
    Runtime::Task task;
    Runtime::Task on_failure;
};

void run_job(Job& job) {
    try {
        job.task();
    } catch (...) {
        panic_hook(std::current_exception());
        if (job.on_failure) {
            try {
                job.on_failure();
            } catch (...) {
                panic_hook(std::current_exception());
            }
        }
    }
}

struct Pool {
    explicit Pool(std::size_t most) : limit(most) {}
    const std::size_t limit;
    std::condition_variable work_ready;
    std::deque<Job> queue;
    std::size_t idle = 0;
    std::size_t workers = 0;
};
}  // namespace

struct Runtime::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    std::array<Pool, 4> pools{Pool(kQuickWorkers), Pool(kServerWorkers), Pool(kStartWorkers), Pool(kStopWorkers)};
    std::condition_variable timers_changed;
    std::multimap<Clock::time_point, std::pair<Lane, Job>> timers;
    std::size_t busy = 0;     // workers running a job, in every lane
    bool trim_due = false;    // jobs ran since memory was last given back
    bool stopping = false;
    bool timer_thread_running = false;

    Pool& pool(Lane lane) { return pools[static_cast<std::size_t>(lane)]; }

    void submit(Lane lane, Job job) {
        std::unique_lock lock(mutex);
        Pool& lane_pool = pool(lane);
        lane_pool.queue.push_back(std::move(job));
        if (lane_pool.idle >= lane_pool.queue.size() || lane_pool.workers >= lane_pool.limit) {
            lock.unlock();
            lane_pool.work_ready.notify_one();  // after the unlock: the worker does not wake into a held mutex
            return;
        }
        ++lane_pool.workers;
        lock.unlock();
        try {
            std::thread([self = shared_from_this(), lane] { self->worker_loop(lane); }).detach();
        } catch (const std::system_error&) {
            worker_refused(lane, lock);
        }
    }

    // No thread to spare: a busy worker takes the queue once it is free; with
    // no worker left the queue is dropped, which answers its calls as failed.
    void worker_refused(Lane lane, std::unique_lock<std::mutex>& lock) {
        std::deque<Job> dropped;
        lock.lock();
        Pool& lane_pool = pool(lane);
        --lane_pool.workers;
        if (lane_pool.workers == 0) dropped.swap(lane_pool.queue);
        lock.unlock();
    }

    void worker_loop(Lane lane) {
        Pool& lane_pool = pool(lane);
        std::unique_lock lock(mutex);
        auto has_work = [&] { return !lane_pool.queue.empty() || stopping; };
        for (;;) {
            if (!lane_pool.queue.empty()) {
                run_next(lane_pool, lock);
                continue;
            }
            if (stopping) break;
            if (trim_due && busy == 0) {
                if (!idle_wait(lane_pool, lock, kTrimAfterQuiet, has_work)) give_back_memory(lock);
                continue;
            }
            if (!idle_wait(lane_pool, lock, kIdleRetirement, has_work)) break;
        }
        --lane_pool.workers;
    }

    void run_next(Pool& lane_pool, std::unique_lock<std::mutex>& lock) {
        Job job = std::move(lane_pool.queue.front());
        lane_pool.queue.pop_front();
        ++busy;
        lock.unlock();
        run_job(job);
        job = {};  // what the task held goes before the pool may count as quiet
        lock.lock();
        --busy;
        trim_due = true;
    }

    template <class Ready>
    bool idle_wait(Pool& lane_pool, std::unique_lock<std::mutex>& lock, Clock::duration limit, Ready ready) {
        ++lane_pool.idle;
        bool woke = lane_pool.work_ready.wait_for(lock, limit, ready);
        --lane_pool.idle;
        return woke;
    }

    // Memory freed by the workers stays with the allocator unless it is
    // handed back; after a burst that would keep the peak for good.
    void give_back_memory(std::unique_lock<std::mutex>& lock) {
        if (!trim_due || busy != 0) return;
        trim_due = false;
        lock.unlock();
        malloc_trim(0);
        lock.lock();
    }

    void schedule(Clock::time_point at, Lane lane, Job job) {
        std::unique_lock lock(mutex);
        timers.emplace(at, std::pair(lane, std::move(job)));
        timers_changed.notify_one();
        if (timer_thread_running) return;
        timer_thread_running = true;
        lock.unlock();
        try {
            std::thread([self = shared_from_this()] { self->timer_loop(); }).detach();
        } catch (const std::system_error&) {
            // Nothing would ever run the waiting jobs: drop them (their calls are answered as failed).
            std::multimap<Clock::time_point, std::pair<Lane, Job>> dropped;
            lock.lock();
            timer_thread_running = false;
            dropped.swap(timers);
            lock.unlock();
        }
    }

    void timer_loop() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (timers.empty()) {
                timers_changed.wait(lock, [this] { return !timers.empty() || stopping; });
                continue;
            }
            auto first = timers.begin();
            if (Clock::now() < first->first) {
                timers_changed.wait_until(lock, first->first);
                continue;
            }
            auto [lane, job] = std::move(first->second);
            timers.erase(first);
            lock.unlock();
            submit(lane, std::move(job));
            lock.lock();
        }
        timer_thread_running = false;
    }
};

Runtime::Runtime() : state_(std::make_shared<State>()) {}

Runtime::~Runtime() {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (auto& pool : state_->pools) pool.work_ready.notify_all();
    state_->timers_changed.notify_all();
}

void Runtime::spawn(Task task, Task on_failure, Lane lane) {
    state_->submit(lane, Job{std::move(task), std::move(on_failure)});
}

void Runtime::spawn_after(std::chrono::milliseconds delay, Task task, Task on_failure, Lane lane) {
    state_->schedule(Clock::now() + delay, lane, Job{std::move(task), std::move(on_failure)});
}

bool Runtime::quiet() const {
    std::lock_guard lock(state_->mutex);
    return state_->busy == 0 && std::all_of(state_->pools.begin(), state_->pools.end(), [](const Pool& pool) { return pool.queue.empty(); });
}

std::size_t Runtime::worker_count() const {
    std::lock_guard lock(state_->mutex);
    std::size_t workers = 0;
    for (const auto& pool : state_->pools) workers += pool.workers;
    return workers;
}

}  // namespace qv
