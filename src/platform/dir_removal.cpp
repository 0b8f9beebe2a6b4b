/*
 * Deletes a folder tree depth first through open directory descriptors, so every step names one
 * entry relative to a parent that is already open. remove_folder_tree checks the name and opens
 * the parent; remove_at then lists the folder, removes its entries, calling itself for subfolders,
 * and removes the emptied folder last. A failure travels up as a Status through every level.
 */
#include "platform/dir_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace qv {

namespace {

Err system_error_text(int code) { return Err{std::system_category().message(code)}; }

struct Entry {
    std::string name;
    bool is_folder;
};

// The entries of an open folder, read in full before anything is removed
// (removing while listing may make some file systems skip entries).
Result<std::vector<Entry>> list_entries(DIR* dir) {
    std::vector<Entry> entries;
    // readdir returns null both at the end and on an error. Only an errno zeroed before the call
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_folder = entry->d_type == DT_DIR;
        // Some file systems give no type in the listing. The lookup does not follow links, so a
        // link to a folder counts as a non-folder and is unlinked.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            is_folder = fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({std::move(name), is_folder});
        errno = 0;
    }
    if (errno != 0) return system_error_text(errno);
    return entries;
}

Status remove_at(int parent_fd, const std::string& name) {
    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return system_error_text(errno);
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // Saved first because close may change errno. On failure fdopendir has not taken the
        // descriptor, so it is closed here; after success closedir does that.
        int code = errno;
        close(fd);
        return system_error_text(code);
    }
    auto entries = list_entries(dir);
    Status outcome = entries ? Status(Unit{}) : Status(Err{entries.error()});
    if (entries) {
        for (const Entry& entry : entries.value()) {
            if (entry.is_folder) {
                outcome = remove_at(dirfd(dir), entry.name);
            } else if (unlinkat(dirfd(dir), entry.name.c_str(), 0) != 0) {
                outcome = system_error_text(errno);
            }
            if (!outcome) break;
        }
    }
    // The folder must stay open until here, since its descriptor is the parent for each removal in
    // the loop.
    closedir(dir);
    if (!outcome) return outcome;
    if (unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return system_error_text(errno);
    return Unit{};
}

}  // namespace

bool is_plain_entry_name(const std::string& name) {
    // The explicit length 2 keeps the NUL in the searched set; a view made from the bare literal
    // would end before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

Status remove_folder_tree(const std::filesystem::path& parent, const std::string& name) {
    // Anything else could reach outside `parent` or name `parent` itself.
    if (!is_plain_entry_name(name)) return system_error_text(EINVAL);
    int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return system_error_text(errno);
    Status outcome = remove_at(parent_fd, name);
    close(parent_fd);
    return outcome;
}

}  // namespace qv
