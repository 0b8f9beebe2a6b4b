#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "shell/app_state.h"
#include "shell/dispatcher.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, AQuickCommandAnswersWhileManyOthersAreBlocked) {
    Runtime runtime;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    constexpr int kBlocked = 80;
    std::atomic<int> blocked{0};
    for (int i = 0; i < kBlocked; ++i) {
        runtime.spawn([&] {
            ++blocked;
            std::unique_lock lock(gate);
            opened.wait(lock, [&] { return open; });
        });
    }
    while (blocked.load() < kBlocked) std::this_thread::sleep_for(1ms);

    std::promise<void> quick;
    auto start = std::chrono::steady_clock::now();
    runtime.spawn([&] { quick.set_value(); });
    ASSERT_EQ(quick.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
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

}  // namespace
}  // namespace qv
