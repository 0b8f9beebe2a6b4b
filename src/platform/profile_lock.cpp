/*
 * Reads the lock link's target as text and checks its host part, then its process number. A link
 * that can't be read, another host or a malformed number all count as not in use.
 */
#include "platform/profile_lock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace qv {

namespace {

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Signal 0 delivers nothing and just tests for the process; EPERM means it exists under another
// user. Zero and negative numbers would address process groups.
bool process_alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

bool profile_in_use(const std::filesystem::path& folder) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(folder / "SingletonLock", error).native();
    if (error) return false;
    // Host names may hold dashes themselves, so the last one splits: "my-pc-4242" gives "my-pc"
    // and 4242.
    const auto dash = target.rfind('-');
    if (dash == std::string::npos || target.compare(0, dash, host_name()) != 0) return false;
    pid_t pid = 0;
    const char* first = target.data() + dash + 1;
    const char* last = target.data() + target.size();
    const auto [end, parse_error] = std::from_chars(first, last, pid);
    if (parse_error != std::errc() || end != last) return false;
    return process_alive(pid);
}

}  // namespace qv
