/*
 * Polls a condition every 5 ms on a steady clock, which system time changes don't affect.
 */
#include "support/waiting.h"

#include <thread>

#include "platform/process.h"

namespace qv::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        // Tested after the condition, so even a zero limit tries it once.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool process_ends(pid_t pid) {
    return eventually([pid] { return !process_running(pid); });
}

}  // namespace qv::test
