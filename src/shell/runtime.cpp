#include "shell/runtime.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/panic.h"

namespace qv {

namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(30);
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
}  // namespace

struct Runtime::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable timers_changed;
    std::deque<Job> queue;
    std::multimap<Clock::time_point, Job> timers;
    std::size_t idle = 0;
    std::size_t workers = 0;
    bool stopping = false;
    bool timer_thread_running = false;

    void submit(Job job) {
        std::unique_lock lock(mutex);
        queue.push_back(std::move(job));
        if (idle >= queue.size()) {
            lock.unlock();
            work_ready.notify_one();  // after the unlock: the worker does not wake into a held mutex
            return;
        }
        ++workers;
        lock.unlock();
        try {
            std::thread([self = shared_from_this()] { self->worker_loop(); }).detach();
        } catch (const std::system_error&) {
            worker_refused(lock);
        }
    }

    // No thread to spare: a busy worker takes the queue once it is free; with
    // no worker left the queue is dropped, which answers its calls as failed.
    void worker_refused(std::unique_lock<std::mutex>& lock) {
        std::deque<Job> dropped;
        lock.lock();
        --workers;
        if (workers == 0) dropped.swap(queue);
        lock.unlock();
    }

    void worker_loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!queue.empty()) {
                Job job = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                run_job(job);
                lock.lock();
                continue;
            }
            if (stopping) break;
            ++idle;
            bool woke = work_ready.wait_for(lock, kIdleRetirement, [this] { return !queue.empty() || stopping; });
            --idle;
            if (!woke) break;
        }
        --workers;
    }

    void schedule(Clock::time_point at, Job job) {
        std::unique_lock lock(mutex);
        timers.emplace(at, std::move(job));
        timers_changed.notify_one();
        if (timer_thread_running) return;
        timer_thread_running = true;
        lock.unlock();
        try {
            std::thread([self = shared_from_this()] { self->timer_loop(); }).detach();
        } catch (const std::system_error&) {
            // Nothing would ever run the waiting jobs: drop them (their calls are answered as failed).
            std::multimap<Clock::time_point, Job> dropped;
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
            Job job = std::move(first->second);
            timers.erase(first);
            lock.unlock();
            submit(std::move(job));
            lock.lock();
        }
        timer_thread_running = false;
    }
};

Runtime::Runtime() : state_(std::make_shared<State>()) {}

Runtime::~Runtime() {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->work_ready.notify_all();
    state_->timers_changed.notify_all();
}

void Runtime::spawn(Task task, Task on_failure) { state_->submit(Job{std::move(task), std::move(on_failure)}); }

void Runtime::spawn_after(std::chrono::milliseconds delay, Task task, Task on_failure) {
    state_->schedule(Clock::now() + delay, Job{std::move(task), std::move(on_failure)});
}

std::size_t Runtime::worker_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

}  // namespace qv
