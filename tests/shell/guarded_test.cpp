#include "shell/guarded.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

TEST(Guarded, AHolderThatFailsLeavesTheBrokenMarkForGood) {
    Guarded<int> value(1);
    std::thread([&] {
        try {
            auto held = value.lock();
            ASSERT_TRUE(held.ok());
            throw std::runtime_error("fails inside");
        } catch (const std::runtime_error&) {
        }
    }).join();

    for (int attempt = 0; attempt < 2; ++attempt) {
        auto held = value.lock();
        ASSERT_FALSE(held.ok());
        EXPECT_EQ(held.error(), kPoisonedText);
    }
    // The lock was released with the error: the broken value can still be read.
    auto anyway = value.lock_anyway();
    EXPECT_TRUE(anyway.poisoned());
    EXPECT_EQ(*anyway, 1);
}

TEST(Guarded, ANormalReleaseLeavesNoMark) {
    Guarded<int> value(1);
    { *value.lock().value() = 2; }
    try {
        throw std::runtime_error("not holding");
    } catch (...) {
        auto held = value.lock();  // taken while an exception is handled, not unwinding
        EXPECT_TRUE(held.ok());
    }
    EXPECT_FALSE(value.poisoned());
    EXPECT_EQ(*value.lock().value(), 2);
}

}  // namespace
}  // namespace qv
