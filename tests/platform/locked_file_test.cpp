#include "platform/locked_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

std::future<Result<LockedFile>> replace_later(const std::filesystem::path& path, std::string text) {
    return std::async(std::launch::async, [path, text] { return LockedFile::replace(path, text); });
}

TEST(LockedFile, TheSameTextIsSharedAtOnceAnotherWaitsForEveryHolder) {
    test::TempFolder folder;
    const auto path = folder.path() / "config.json";
    auto first = LockedFile::replace(path, "{\"a\":1}");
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

TEST(LockedFile, AShorterTextReplacesTheWholeFile) {
    test::TempFolder folder;
    const auto path = folder.path() / "config.json";
    ASSERT_TRUE(LockedFile::replace(path, "a long first text").ok());
    ASSERT_TRUE(LockedFile::replace(path, "short").ok());
    EXPECT_EQ(test::read_file(path), "short");
    ASSERT_TRUE(LockedFile::replace(path, "short and longer").ok());
    EXPECT_EQ(test::read_file(path), "short and longer");
}

}  // namespace
}  // namespace qv
