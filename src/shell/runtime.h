#pragma once
// Runs command tasks on a bounded number of worker threads. Tasks go to one
// of four lanes, each with workers of its own, so that work which may wait
// long on a server never holds up the rest; a task waits in its lane's queue
// while every worker of the lane is busy. Idle workers retire after a while,
// and once all work is done the memory a burst took goes back to the system.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qv {

enum class Lane {
    // Work that never waits on a server: the script library, folders, and
    // the answers of replies that came.
    quick,
    // Calls to a server, which wait for its reply or its turn without a worker.
    servers,
    // Server starts, which hold their worker through the handshake.
    starts,
    // Stops and status, which must answer whatever the other lanes have queued.
    stops,
};

class Runtime {
public:
    using Task = std::function<void()>;

    // Workers of each lane at most.
    static constexpr std::size_t kQuickWorkers = 16;
    static constexpr std::size_t kServerWorkers = 48;
    static constexpr std::size_t kStartWorkers = 48;
    static constexpr std::size_t kStopWorkers = 16;

    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the task on a worker of `lane`. A task that throws is reported
    // through the panic hook and ends alone; `on_failure` (if given) then runs
    // on that worker. When no thread can be made to run it and the lane has no
    // worker left, the task is dropped unrun.
    void spawn(Task task, Task on_failure = nullptr, Lane lane = Lane::servers);

    // Runs the task after `delay` without occupying a worker meanwhile.
    void spawn_after(std::chrono::milliseconds delay, Task task, Task on_failure = nullptr, Lane lane = Lane::servers);

    // Workers alive now (idle or busy) in every lane; for tests and figures.
    std::size_t worker_count() const;

    // No task runs or waits for a worker; for tests, whose state must
    // outlive what the tasks hold of it.
    bool quiet() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv
