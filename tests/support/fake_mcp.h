#pragma once
// Puts the scripted fake MCP server (tests/tools/fake_mcp_server.cpp) where the
// program looks for the real one: a fake `npx` first on PATH that execs the
// fake server with the arguments it was given. Profiles go to a temporary
// LOCALAPPDATA. Everything is undone when the object goes away.
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace qv::test {

class FakeMcp {
public:
    // `rules`: the fake server's rules (trigger -> actions).
    explicit FakeMcp(const nlohmann::json& rules = nlohmann::json::object());

    // Servers started from now on use these rules. The environment stays as it
    // is (the rules live in a file it names), so this is safe while other
    // threads start programs; a server starting meanwhile reads the old rules
    // or the new ones, never a mix.
    void set_rules(const nlohmann::json& rules);

    // Every event the fake servers logged, in order; `kind` "start", "received" or "tree".
    std::vector<nlohmann::json> events(const std::string& kind) const;
    // The request lines a server (by pid; any server when 0) read, in order.
    std::vector<std::string> received(pid_t pid = 0) const;
    // Every fake server started and every process of the trees they spawned.
    std::vector<pid_t> process_ids() const;

    const std::filesystem::path& local_app_data() const { return local_; }

private:
    TempFolder dir_;
    std::filesystem::path local_;
    std::filesystem::path log_;
    std::filesystem::path rules_;
    ScopedEnv path_;
    ScopedEnv local_app_data_;
    ScopedEnv log_env_;
    ScopedEnv rules_env_;
};

}  // namespace qv::test
