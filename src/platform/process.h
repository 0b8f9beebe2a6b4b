#pragma once
// Child processes with piped standard streams, and ending a whole process tree.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "shell/result.h"

namespace qv {

// A started child: its id and our ends of its three standard streams.
struct ChildProcess {
    pid_t pid = -1;
    UniqueFd stdin_pipe;
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
};

// Starts `program` (looked up on PATH when it has no slash; no shell) with the
// arguments, in `working_dir` (the current folder when empty), with the
// program's environment and three pipes. No other child inherits the pipes.
// Fails with the system's error text.
Result<ChildProcess> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir);

// Waits until the child has exited and reaps it; errors are ignored.
void wait_for_exit(pid_t pid);

// Whether the process exists and has not ended (a zombie has ended).
bool process_running(pid_t pid);

// Every process below `root` (children, their children, ...), whatever
// session or process group it moved to.
std::vector<pid_t> process_descendants(pid_t root);

// Ends `root` and every process below it forcibly. The tree is frozen first
// (stopped, found again until nothing new turns up) so that no process can
// fork or slip away to a new parent before the kill. A root that is gone
// already is no error; nothing is reported. Does not reap `root`.
void kill_process_tree(std::uint32_t root);

}  // namespace qv
