#pragma once
// Bounded waits for what happens on other threads and in other processes.
#include <sys/types.h>

#include <chrono>
#include <functional>

namespace qv::test {

// True as soon as `condition` holds; false when it still fails after `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// True as soon as the process has ended (a zombie has ended); false when it
// still runs after eventually's bound.
bool process_ends(pid_t pid);

}  // namespace qv::test
