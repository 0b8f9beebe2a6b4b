#pragma once
// The requests of one server that wait for their reply, and the routing of
// the server's messages to them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "mcp/worker_command.h"

namespace qv {

class PendingRequests {
public:
    // The id of the next request that wants a reply: 1, 2, 3, ... per server.
    std::uint64_t next_id() { return ++counter_; }

    // Registers a request whose line was written in full.
    void add(std::uint64_t id, ReplySender<McpReply> reply);

    // Handles one message line of the server (trimmed, not empty): a reply
    // goes to its waiting request; notifications and requests of the server
    // are logged and never answered; anything else is dropped.
    void route(std::string_view message);

    // The server was told to give request `id` up: it answers it no more
    // (a late answer is unknown), so it no longer waits here.
    void called_off(std::uint64_t id) { waiting_.erase(id); }

    // The server's output has ended: every waiting request gets `text`.
    void fail_all(const std::string& text);

    std::size_t size() const { return waiting_.size(); }

private:
    void answer(std::uint64_t id, nlohmann::json& message);

    std::uint64_t counter_ = 0;
    std::map<std::uint64_t, ReplySender<McpReply>> waiting_;
};

}  // namespace qv
