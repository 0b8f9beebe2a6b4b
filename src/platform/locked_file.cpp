#include "platform/locked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/pipe_io.h"

namespace qv {

Result<LockedFile> LockedFile::replace(const std::filesystem::path& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return Err{os_error_text(errno)};
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return Err{os_error_text(errno)};
    if (::ftruncate(fd.get(), 0) != 0) return Err{os_error_text(errno)};
    if (auto written = write_all(fd.get(), text); !written) return Err{written.error()};
    return LockedFile(std::move(fd));
}

}  // namespace qv
