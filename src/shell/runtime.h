#pragma once
// Runs command tasks. Command bodies block while they wait for locks and
// replies, so the pool grows whenever no worker is idle: a quick command is
// never queued behind blocked ones. Idle workers retire after a while.
#include <chrono>
#include <functional>
#include <memory>

namespace qv {

class Runtime {
public:
    using Task = std::function<void()>;

    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the task on a worker. A task that throws is reported through the
    // panic hook and ends alone; `on_failure` (if given) then runs on that worker.
    // When no thread can be made to run it, the task is dropped unrun.
    void spawn(Task task, Task on_failure = nullptr);

    // Runs the task after `delay` without occupying a worker meanwhile.
    void spawn_after(std::chrono::milliseconds delay, Task task, Task on_failure = nullptr);

    // Workers alive now (idle or busy); for tests and figures.
    std::size_t worker_count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv
