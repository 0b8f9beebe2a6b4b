/*
 * Reads and writes whole files by descriptor. Writing fills a temporary file beside the target and
 * renames it into place as the last step; every failure after that file's creation removes it
 * before throwing.
 */
#include "support/file_text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/pipe_io.h"
#include "platform/unique_fd.h"

namespace qv::test {

std::string read_to_end(int fd) {
    std::string all;
    char buffer[4096];
    for (;;) {
        auto got = read_some(fd, buffer, sizeof buffer);
        if (!got || got.value() == 0) return all;
        all.append(buffer, got.value());
    }
}

std::string read_file(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd ? read_to_end(fd.get()) : std::string();
}

void write_file(const std::filesystem::path& file, const std::string& content, std::filesystem::perms mode) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    // In the same folder, so that the rename stays within one file system, where it can replace
    // the target in one step.
    std::string partial = file.string() + ".partial-XXXXXX";
    UniqueFd fd(::mkostemp(partial.data(), O_CLOEXEC));
    auto fail = [&](const std::string& why) {
        ::unlink(partial.c_str());
        throw std::runtime_error("cannot write " + file.string() + ": " + why);
    };
    if (!fd) throw std::runtime_error("cannot write " + file.string() + ": " + os_error_text(errno));
    if (auto written = write_all(fd.get(), content); !written) fail(written.error());
    // mkostemp creates the file for its owner alone, so the wanted mode is set here, and fchmod is
    // not subject to the umask.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) fail(os_error_text(errno));
    fd.reset();
    if (::rename(partial.c_str(), file.c_str()) != 0) fail(os_error_text(errno));
}

}  // namespace qv::test
