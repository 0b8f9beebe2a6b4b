#pragma once
// Puts the scripted fake MCP server (tests/tools/fake_mcp_server.cpp) where the
// program looks for the real one: a fake `npx` first on PATH that execs the
// fake server with the arguments it was given. Profiles go to a temporary
// LOCALAPPDATA. Everything is undone when the object goes away.
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class FakeMcp {
public:
    // `rules`: the fake server's FAKE_MCP_RULES (trigger -> actions).
    explicit FakeMcp(const nlohmann::json& rules = nlohmann::json::object());

    // Later starts use these rules.
    void set_rules(const nlohmann::json& rules);

    // Every event the fake servers logged, in order; `kind` "start", "received" or "tree".
    std::vector<nlohmann::json> events(const std::string& kind) const;
    // The request lines a server (by pid; any server when 0) read, in order.
    std::vector<std::string> received(pid_t pid = 0) const;

    const std::filesystem::path& local_app_data() const { return local_; }

private:
    TempDir dir_;
    std::filesystem::path local_;
    std::filesystem::path log_;
    ScopedEnv path_;
    ScopedEnv local_app_data_;
    ScopedEnv log_env_;
    std::optional<ScopedEnv> rules_;
};

// True as soon as `condition` holds; false when it still fails after `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));


}  // namespace qv::test
