#include "library/profile_dirs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "library/json_answer.h"
#include "platform/data_root.h"
#include "platform/dir_removal.h"
#include "platform/dir_size.h"
#include "platform/paths.h"
#include "platform/profile_lock.h"

namespace qv {

namespace {

struct DirEntry {
    bool in_use = false;
    std::uint64_t modified = 0;
    std::string name;
    std::string path;
    std::uint64_t size = 0;
};

void to_json(nlohmann::json& out, const DirEntry& entry) {
    out = nlohmann::json{{"in_use", entry.in_use},
                         {"modified", entry.modified},
                         {"name", entry.name},
                         {"path", entry.path},
                         {"size", entry.size}};
}

// Whole seconds since 1970 of the folder's own modification (links followed); 0 when unknown or earlier.
std::uint64_t modified_seconds(const std::filesystem::path& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec);
}

}  // namespace

CommandResult list_browser_dirs() {
    const auto root = browser_data_root();
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) return success("[]");
    std::filesystem::directory_iterator entries(root, error);
    if (error) return failure("读取目录失败: " + error.message());

    std::vector<DirEntry> listing;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code unreadable;
        if (!it->is_directory(unreadable)) continue;
        const auto& path = it->path();
        listing.push_back({profile_in_use(path), modified_seconds(path), path_text(path.filename()), path_text(path), dir_size(path)});
    }
    std::stable_sort(listing.begin(), listing.end(),
                     [](const DirEntry& a, const DirEntry& b) { return a.modified > b.modified; });
    return compact_json_answer(nlohmann::json(listing));
}

CommandResult delete_browser_dir(const std::string& name) {
    const auto root = browser_data_root();
    const auto target = root / name;
    std::error_code error;
    if (!std::filesystem::is_directory(target, error)) return failure("目录 '" + name + "' 不存在");
    // Every real folder directly inside the base can go, names with ".." or "\" in them included;
    // a link named like a profile is refused: nothing behind a link is removed.
    if (!is_plain_entry_name(name) || std::filesystem::is_symlink(target, error)) return failure("目录名不合法");
    // Removing a profile under a running browser succeeds here and wrecks that browser.
    if (profile_in_use(target)) return failure("目录 '" + name + "' 正被运行中的浏览器使用，请先停止对应的MCP服务器或任务");
    if (auto removed = remove_folder_tree(root, name); !removed) return failure("删除目录失败: " + removed.error());
    return success("缓存目录 '" + name + "' 已删除");
}

void add_profile_dir_commands(CommandTable& table) {
    table["list_browser_dirs"] = blocking_command([](Invocation&) { return list_browser_dirs(); });
    table["delete_browser_dir"] =
        blocking_command([](Invocation& call) { return delete_browser_dir(call.args.text("name")); });
}

}  // namespace qv
