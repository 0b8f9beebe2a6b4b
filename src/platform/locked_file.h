#pragma once
// A file rewritten under an exclusive lock that its writer keeps (flock: it
// holds between threads of this program and between programs alike).
#include <filesystem>
#include <string_view>

#include "platform/unique_fd.h"
#include "shell/result.h"

namespace qv {

class LockedFile {
public:
    // Waits for the lock, then replaces the file's whole content with `text`
    // (creating it). Fails with the system's error text; nothing is held then.
    static Result<LockedFile> replace(const std::filesystem::path& path, std::string_view text);

    // Gives the lock up; dropping the object does the same.
    void release() { fd_.reset(); }

private:
    explicit LockedFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace qv
