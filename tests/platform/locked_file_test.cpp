#include "platform/locked_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

bool never() { return false; }

// The lock once the file holds `text`; the test fails when the wait was given up.
Result<LockedFile> replace(const std::filesystem::path& path, std::string_view text) {
    auto held = LockedFile::replace(path, text, never);
    if (!held) return Err{held.error()};
    if (!held.value()) return Err{"given up"};
    return std::move(*held.value());
}

std::future<Result<LockedFile>> replace_later(const std::filesystem::path& path, std::string text) {
    return std::async(std::launch::async, [path, text] { return replace(path, text); });
}

TEST(LockedFile, TheSameTextIsSharedAtOnceAnotherWaitsForEveryHolder) {
    test::TempFolder folder;
    const auto path = folder.path() / "config.json";
    auto first = replace(path, "{\"a\":1}");
    ASSERT_TRUE(first.ok()) << first.error();

    auto same = replace_later(path, "{\"a\":1}");
    ASSERT_EQ(same.wait_for(10s), std::future_status::ready);  // no wait for the first holder
    auto second = same.get();
    ASSERT_TRUE(second.ok()) << second.error();

    auto other = replace_later(path, "{\"b\":2}");
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(test::read_file(path), "{\"a\":1}");
    first.value().release();
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout);  // the second holder still reads it
    second.value().release();
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(other.get().ok());
    EXPECT_EQ(test::read_file(path), "{\"b\":2}");
}

TEST(LockedFile, WaitersForOneTextShareItOnceOneOfThemHasWrittenIt) {
    test::TempFolder folder;
    const auto path = folder.path() / "config.json";
    auto holder = replace(path, "old");
    ASSERT_TRUE(holder.ok()) << holder.error();
    std::vector<std::future<Result<LockedFile>>> waiters;
    for (int i = 0; i < 2; ++i) waiters.push_back(replace_later(path, "new"));
    EXPECT_EQ(waiters[0].wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(waiters[1].wait_for(0ms), std::future_status::timeout);

    holder.value().release();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (auto& waiter : waiters)  // neither waits for the other's release
        EXPECT_EQ(waiter.wait_until(deadline), std::future_status::ready);
    // Each taken and dropped as it comes, so that one left waiting ends too.
    while (!waiters.empty()) {
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (it->wait_for(10ms) != std::future_status::ready) {
                ++it;
                continue;
            }
            EXPECT_TRUE(it->get().ok());
            it = waiters.erase(it);
        }
    }
    EXPECT_EQ(test::read_file(path), "new");
}

TEST(LockedFile, AWaitEndsWithNothingHeldOnceGivenUp) {
    test::TempFolder folder;
    const auto path = folder.path() / "config.json";
    auto holder = replace(path, "held");
    ASSERT_TRUE(holder.ok());
    std::atomic<bool> given_up{false};
    auto waiting = std::async(std::launch::async, [&] { return LockedFile::replace(path, "other", [&] { return given_up.load(); }); });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    given_up = true;
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    auto outcome = waiting.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_FALSE(outcome.value());
    holder.value().release();
    EXPECT_TRUE(replace(path, "other").ok());  // the given-up wait holds nothing
}

TEST(LockedFile, AShorterTextReplacesTheWholeFile) {
    test::TempFolder folder;
    const auto path = folder.path() / "config.json";
    ASSERT_TRUE(replace(path, "a long first text").ok());
    ASSERT_TRUE(replace(path, "short").ok());
    EXPECT_EQ(test::read_file(path), "short");
    ASSERT_TRUE(replace(path, "short and longer").ok());
    EXPECT_EQ(test::read_file(path), "short and longer");
}

}  // namespace
}  // namespace qv
