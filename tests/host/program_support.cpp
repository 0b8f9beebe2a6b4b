/*
 * Runs a copy of the built program as a child process in a temporary folder of its own. The
 * constructor lays the folder out, start() launches the copy with its output going to two files
 * there, wait_exit() collects its status, and out() and err() read the files back. pid_ and
 * exited_ tell the destructor whether a child is left to kill.
 */
#include "host/program_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::test {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramCopy::ProgramCopy() {
    // mkdtemp writes the folder's real name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "qv-host-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "conf");
    fs::copy_file(QV_PROGRAM_PATH, root_ / "quorvatellix");
}

ProgramCopy::~ProgramCopy() {
    // A child already collected must not be signalled, as its pid may have been reused.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // With an error code remove_all doesn't throw, which would end the process from a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ProgramCopy::start(const std::map<std::string, std::optional<std::string>>& env) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["XDG_DATA_HOME"] = (root_ / "xdg-data").string();
    variables["XDG_CACHE_HOME"] = (root_ / "xdg-cache").string();
    variables["LOCALAPPDATA"] = (root_ / "localappdata").string();
    // Applied last, so a caller can replace even the folders set above, or unset a variable with
    // nullopt.
    for (const auto& [name, value] : env) {
        if (value) variables[name] = *value;
        else variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    // The pointers lead into entries, which must not grow from here on.
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = (root_ / "quorvatellix").string();
    std::string out = (root_ / "stdout.txt").string(), err = (root_ / "stderr.txt").string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        char* argv[] = {program.data(), nullptr};
        execve(program.c_str(), argv, envp.data());
        // Reached only if execve fails; _exit skips the exit handlers inherited from the test
        // process.
        _exit(127);
    }
}

// Polls until the timeout; nullopt means no exit was seen in time, and a timeout of zero doesn't
// look at all.
std::optional<int> ProgramCopy::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // Death by a signal is told as 128 plus its number: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string ProgramCopy::out() const { return read_file(root_ / "stdout.txt"); }
std::string ProgramCopy::err() const { return read_file(root_ / "stderr.txt"); }

}  // namespace qv::test
