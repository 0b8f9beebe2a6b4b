/*
 * Adds up file lengths by a recursive walk over open directory descriptors, with one folder open
 * per level. dir_size opens the top folder and hands it to size_below, which owns and closes
 * whatever descriptor it receives. Entries that fail to open or stat add nothing, and the walk
 * goes on.
 */
#include "platform/dir_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qv {

namespace {

// Matches exactly "." and ".."; a name such as ".a" or "..a" is a normal entry and is counted.
bool is_dot_entry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Walks the open folder `fd` (taken over) with one fstatat per non-folder
// entry and none per folder: the entry types come from the listing itself.
std::uint64_t size_below(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    std::uint64_t total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (is_dot_entry(entry->d_name)) continue;
        struct stat info {};
        bool have_info = false;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Keeps the result for the size below, so an entry of unknown type is not looked up
            // twice.
            have_info = true;
            is_folder = S_ISDIR(info.st_mode);
        }
        if (is_folder) {
            int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) total += size_below(child);
            continue;
        }
        if (have_info || fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            total += static_cast<std::uint64_t>(info.st_size);
    }
    closedir(dir);
    return total;
}

}  // namespace

std::uint64_t dir_size(const std::filesystem::path& folder) {
    // Without O_NOFOLLOW here, a `folder` that is itself a link is measured through its target,
    // unlike links found below it.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : size_below(fd);
}

}  // namespace qv
