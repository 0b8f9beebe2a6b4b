#include "platform/url_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/paths.h"
#include "shell/result.h"

extern char** environ;

namespace qv {

namespace {

constexpr std::size_t kMaxErrorOutput = 64 * 1024;

std::string system_message(int code) { return std::system_category().message(code); }

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
    return "wait status: " + std::to_string(status);
}

// Appends what the pipe holds; false once it has ended.
bool read_available(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            std::size_t room = kMaxErrorOutput - std::min(kMaxErrorOutput, out.size());
            out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Collects the child's error output until it exits. A program the handler
// starts may inherit the pipe and keep it open long after the handler has
// ended, so the end of the handler, not the end of the pipe, ends the wait.
// The exit status, or the system's message when the wait itself fails.
Result<int> wait_collecting(pid_t pid, int error_fd, std::string& error_output) {
    fcntl(error_fd, F_SETFL, fcntl(error_fd, F_GETFL) | O_NONBLOCK);
    int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool pipe_open = true;
    int status = 0;
    int wait_error = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, pipe_open ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            wait_error = errno;
            break;
        }
        if (!pipe_open) continue;
        pollfd watched[2] = {{error_fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
        // Without a process descriptor the exit is noticed by a short poll tick.
        poll(watched, exit_fd >= 0 ? 2 : 1, exit_fd >= 0 ? -1 : 20);
        pipe_open = read_available(error_fd, error_output);
    }
    read_available(error_fd, error_output);
    if (exit_fd >= 0) close(exit_fd);
    if (wait_error != 0) return Err{system_message(wait_error)};
    return status;
}

}  // namespace

UrlOpenOutcome open_with_default_handler(const std::string& url) {
    // xdg-open reads such a text as one of its options (--help answers success).
    if (url.starts_with('-')) return {UrlOpenOutcome::Kind::not_started, "not a URL: " + url};
    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) return {UrlOpenOutcome::Kind::not_started, system_message(errno)};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(error_pipe[1]);
    if (spawned != 0) {
        close(error_pipe[0]);
        return {UrlOpenOutcome::Kind::not_started, system_message(spawned)};
    }

    std::string error_output;
    auto status = wait_collecting(pid, error_pipe[0], error_output);
    close(error_pipe[0]);
    if (!status) return {UrlOpenOutcome::Kind::failed, status.error()};
    if (WIFEXITED(status.value()) && WEXITSTATUS(status.value()) == 0) return {UrlOpenOutcome::Kind::opened, {}};
    return {UrlOpenOutcome::Kind::failed,
            error_output.empty() ? describe_status(status.value()) : lossy_utf8(error_output)};
}

}  // namespace qv
