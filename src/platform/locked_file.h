#pragma once
// A file that its users need to stay as they wrote it for a while (a server
// reads its configuration some time after it starts). flock holds between
// threads of this program and between programs alike.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"
#include "shell/result.h"

namespace qv {

class LockedFile {
public:
    // Returns once the file holds exactly `text` (creating or rewriting it),
    // with a lock that keeps it so until released. Users that need the same
    // text share the file at once, also when another user wrote it while
    // they waited; a user that needs another text waits until every holder
    // has released it. The wait asks `given_up` every few milliseconds and
    // ends with nothing once it says so. Fails with the system's error text;
    // nothing is held then.
    static Result<std::optional<LockedFile>> replace(const std::filesystem::path& path, std::string_view text,
                                                     const std::function<bool()>& given_up);

    // Gives the lock up; dropping the object does the same.
    void release() { fd_.reset(); }

private:
    explicit LockedFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace qv
