#pragma once
// Server starts still under way. A stop or a window close calls them off
// rather than wait out their handshake (up to 60 s): the start's server is
// shut down at once and the start fails with kStartStoppedText.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/handle.h"

namespace qv {

inline constexpr const char* kStartStoppedText = "MCP服务器已停止，启动未完成";

// Which server a start is for: a key of the multi-agent console (a task id,
// or the shared server's), or nothing for the main server.
using StartKey = std::optional<std::string>;
inline const StartKey kMainServerStart = std::nullopt;

// One start as its stoppers see it.
class PendingStart {
public:
    // The start's server runs: calling the start off shuts it down from now
    // on. False when the start was called off already; the start then ends
    // the server itself.
    bool attach(const CommandSender& server);

    bool called_off() const;

    // The start has stored its server where stops find it: calling it off
    // does nothing from now on. False when it was called off first.
    bool complete();

    // Marks the start called off; the server to shut down when it had one
    // and was not complete.
    std::optional<CommandSender> call_off();

private:
    enum class Phase { under_way, called_off, complete };
    mutable std::mutex mutex_;
    Phase phase_ = Phase::under_way;
    std::optional<CommandSender> server_;
};

class PendingStarts {
public:
    // Keeps one start listed under its key while it lives.
    class Entry {
    public:
        Entry(Entry&& other) noexcept = default;
        Entry& operator=(Entry&&) = delete;
        ~Entry();
        PendingStart& start() { return *start_; }

    private:
        friend class PendingStarts;
        Entry(PendingStarts& list, std::shared_ptr<PendingStart> start) : list_(&list), start_(std::move(start)) {}
        PendingStarts* list_;
        std::shared_ptr<PendingStart> start_;  // none once moved from
    };

    // Lists a start for `key` until the entry goes away. A start lists itself
    // before it waits for anything, so a stop that comes while it waits
    // calls it off too.
    Entry enter(StartKey key);

    // Calls off every start listed under `key`, shuts down their servers and
    // waits, up to `limit` in all, until each server's process tree has ended
    // and each start has given up. Whether there was one.
    bool call_off(const StartKey& key, std::chrono::milliseconds limit);

    // The same for every start, whatever its key (the window closes).
    void call_off_all(std::chrono::milliseconds limit);

private:
    struct Listed {
        StartKey key;
        std::shared_ptr<PendingStart> start;
    };

    bool call_off_where(const std::function<bool(const StartKey&)>& chosen, std::chrono::milliseconds limit);
    void leave(const PendingStart* start);

    std::mutex mutex_;
    std::condition_variable left_;
    std::list<Listed> listed_;
};

}  // namespace qv
