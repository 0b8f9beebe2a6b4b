#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "support/waiting.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Tasks blocked in the server lane take no more than its workers, the rest
// wait their turn, and the quick lane answers meanwhile.
TEST(Runtime, BlockedServerTasksHoldUpNeitherTheQuickLaneNorTheBound) {
    Runtime runtime;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    constexpr int kBlocked = static_cast<int>(Runtime::kServerWorkers) + 32;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < kBlocked; ++i) {
        runtime.spawn([&] {
            ++started;
            std::unique_lock lock(gate);
            opened.wait(lock, [&] { return open; });
            ++finished;
        });
    }
    // Checks go on after a failure: the gate must open before the test ends.
    EXPECT_TRUE(test::eventually([&] { return started.load() == static_cast<int>(Runtime::kServerWorkers); }));

    std::promise<void> quick;
    auto start = std::chrono::steady_clock::now();
    runtime.spawn([&] { quick.set_value(); }, nullptr, Lane::quick);
    EXPECT_EQ(quick.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(started.load(), static_cast<int>(Runtime::kServerWorkers));
    EXPECT_LE(runtime.worker_count(), Runtime::kServerWorkers + Runtime::kQuickWorkers);

    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    EXPECT_TRUE(test::eventually([&] { return finished.load() == kBlocked; }));
}

TEST(Runtime, DelayedTasksHoldNoWorkerWhileWaiting) {
    Runtime runtime;
    std::promise<void> late;
    auto start = std::chrono::steady_clock::now();
    runtime.spawn_after(200ms, [&] { late.set_value(); });
    for (int i = 0; i < 20; ++i) runtime.spawn_after(10s, [] {});
    EXPECT_EQ(runtime.worker_count(), 0u);
    ASSERT_EQ(late.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(Runtime, FailedTaskRunsItsFailureStep) {
    Runtime runtime;
    std::promise<void> failed;
    testing::internal::CaptureStderr();
    runtime.spawn([] { throw std::runtime_error("x"); }, [&] { failed.set_value(); });
    EXPECT_EQ(failed.get_future().wait_for(5s), std::future_status::ready);
    testing::internal::GetCapturedStderr();
}

// Caps the address space just above what the process uses now, so that no
// new thread stack fits. False when a thread can still be made.
bool refuse_new_threads() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    auto bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    try {
        std::thread([] {}).join();
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}

struct DropWitness {
    bool& dropped;
    ~DropWitness() { dropped = true; }
};

// Without a thread to spare, a task (and the call it answers) is dropped: no
// exception escapes to the caller, which may be the event loop or the timer thread.
TEST(RuntimeDeathTest, TasksWithoutAThreadAreDroppedNotThrown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool delayed : {false, true}) {
        EXPECT_EXIT(
            {
                Runtime runtime;
                if (!refuse_new_threads()) std::_Exit(0);  // nothing to provoke here
                bool dropped = false;
                auto witness = std::make_shared<DropWitness>(DropWitness{dropped});
                Runtime::Task task = [witness] {};
                witness.reset();
                if (delayed) {
                    runtime.spawn_after(10ms, std::move(task));
                } else {
                    runtime.spawn(std::move(task));
                }
                std::_Exit(dropped ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (delayed ? "spawn_after" : "spawn");
    }
}

}  // namespace
}  // namespace qv
