/*
 * Starts children with piped standard streams and inspects or ends process trees through /proc.
 * spawn_piped returns the parent's pipe ends; proc_stat supplies the state for process_running and
 * the parent links from which process_descendants builds its tree. kill_process_tree repeats that
 * search while freezing what it finds. It does not reap, so a killed child stays a zombie until
 * wait_for_exit is called for it.
 */
#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/pipe_io.h"

extern char** environ;

namespace qv {

namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec is set as the pipe is created, leaving no gap in which another thread's spawn
    // could inherit an end. A stray copy of a write end would hold back the end of the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Err{os_error_text(errno)};
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    // The child starts with no blocked signals and SIGPIPE at its default.
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, so the default has to be asked for.
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The setters above only store values; without these flags the spawn would disregard them.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The text of a small /proc file; empty when the process went away meanwhile.
std::string read_proc_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) return text;
    char buffer[1024];
    for (;;) {
        auto got = read_some(fd.get(), buffer, sizeof buffer);
        // A read error ends the text like the end of the file, so callers may get a partial text
        // and must check what they parse.
        if (!got || got.value() == 0) return text;
        text.append(buffer, got.value());
    }
}

struct ProcStat {
    char state = 0;
    pid_t parent = -1;
};

// State and parent of a process from /proc/<pid>/stat; nothing when it is gone.
std::optional<ProcStat> proc_stat(pid_t pid) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // For "42 (a) b) S 7" the last parenthesis ends the name "a) b", leaving " S 7": state S,
    // parent 7.
    auto name_end = text.rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(name_end + 1));
    ProcStat stat;
    rest >> stat.state >> stat.parent;
    if (!rest) return std::nullopt;
    return stat;
}

// Scans /proc once. The result is no atomic snapshot, as processes may start, end or change parent
// during the scan.
std::multimap<pid_t, pid_t> children_by_parent() {
    std::multimap<pid_t, pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only names that are numbers throughout: "self" parses to 0, and "12x" leaves `end`
        // at the x.
        if (pid <= 0 || *end != '\0') continue;
        auto stat = proc_stat(static_cast<pid_t>(pid));
        if (stat && stat->parent > 0) children.emplace(stat->parent, static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return children;
}

}  // namespace

Result<ChildProcess> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir) {
    auto in = make_pipe();
    if (!in) return Err{in.error()};
    auto out = make_pipe();
    if (!out) return Err{out.error()};
    auto err = make_pipe();
    if (!err) return Err{err.error()};

    // dup2 clears close-on-exec on the child's copies only.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), in.value().read_end.get(), 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.value().write_end.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), err.value().write_end.get(), 2);
    // The change of folder happens in the child, so this program's own current folder, shared by
    // its threads, stays as it is.
    if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());
    SpawnAttributes attributes;

    // These pointers borrow from `program` and `args`, which outlive the call. The list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int failed = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (failed != 0) return Err{os_error_text(failed)};

    ChildProcess child;
    child.pid = pid;
    // Only our three ends move out. The child's ends close with the local pipes on return; if we
    // kept the write end of its output, reading would never reach the end of the stream.
    child.stdin_pipe = std::move(in.value().write_end);
    child.stdout_pipe = std::move(out.value().read_end);
    child.stderr_pipe = std::move(err.value().read_end);
    return child;
}

void wait_for_exit(pid_t pid) {
    int status = 0;
    // Only an interrupted wait is repeated. Other errors, such as a child already reaped, end the
    // loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool process_running(pid_t pid) {
    auto stat = proc_stat(pid);
    // A zombie still has its /proc entry until it is reaped, so finding one is not enough.
    return stat && stat->state != 'Z' && stat->state != 'X';
}

std::vector<pid_t> process_descendants(pid_t root) {
    auto children = children_by_parent();
    std::vector<pid_t> found;
    std::vector<pid_t> todo{root};
    // Including the root keeps it out of the result, and the set ends the walk even if reused ids
    // make the scanned links form a cycle.
    std::set<pid_t> seen{root};
    while (!todo.empty()) {
        pid_t parent = todo.back();
        todo.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            if (!seen.insert(it->second).second) continue;
            found.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return found;
}

void kill_process_tree(std::uint32_t root_id) {
    auto root = static_cast<pid_t>(root_id);
    // To kill, 0 means our own process group, -1 nearly every process, and other negatives a
    // group. An id of 4294967295 turns into -1 here. Process 1 and this program are spared as
    // well.
    if (root <= 1 || root == ::getpid()) return;
    std::set<pid_t> tree{root};
    ::kill(root, SIGSTOP);
    // A stopped process cannot fork; repeat until a pass finds nobody new.
    for (bool grew = true; grew;) {
        grew = false;
        for (pid_t pid : process_descendants(root)) {
            // Suppose 10 has child 11, which forks 12 just before it is stopped. The first pass
            // stops 11, the next finds 12, and a third that adds nobody ends the loop.
            if (!tree.insert(pid).second) continue;
            ::kill(pid, SIGSTOP);
            grew = true;
        }
    }
    // SIGKILL also ends stopped processes, so no SIGCONT is needed. Killing earlier would give
    // orphans a new parent and hide them from the search.
    for (pid_t pid : tree) ::kill(pid, SIGKILL);
}

}  // namespace qv
