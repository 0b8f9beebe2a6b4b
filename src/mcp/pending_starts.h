#pragma once
// Server starts, from the moment they are asked until their server is stored.
// A stop or a window close calls them off at whatever stage they are: still
// queued for a worker, in a restart's pause, waiting at a gate or a turn, or
// in their handshake. A start called off before it began never begins; one
// under way has its server shut down at once and fails with kStartStoppedText.
// Stops and starts of one server keep the order they were asked in: a stop
// calls off only the starts asked before it, and a start asked after a stop
// waits until that stop is over.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "mcp/handle.h"

namespace qv {

inline constexpr const char* kStartStoppedText = "MCP服务器已停止，启动未完成";

// Which server a start is for: a key of the multi-agent console (a task id,
// or the shared server's), or nothing for the main server.
using StartKey = std::optional<std::string>;
inline const StartKey kMainServerStart = std::nullopt;

// One start as its stoppers see it: the one cancellation handle that every
// stage of the start observes.
class PendingStart {
public:
    // `paused` tells the start's list that it gave up its thread (none: a
    // start that no list holds).
    explicit PendingStart(std::function<void()> paused = nullptr) : paused_(std::move(paused)) {}

    // The start takes a thread (a worker, or the end of a pause). False when
    // it was called off meanwhile: it must not begin.
    bool begin();

    // The start waits without a thread (a restart's pause): a stop calls it
    // off without waiting for it.
    void pause();

    // The start's server runs: calling the start off shuts it down from now
    // on. False when the start was called off already; the start then ends
    // the server itself.
    bool attach(const CommandSender& server);

    bool called_off() const;

    // Requested once the start is called off: waits at gates and turns end on it.
    std::stop_token token() const { return stop_.get_token(); }

    // The attached server is stored where stops find it; the start goes on
    // (a tab task's start after the shared server's). False when it was called off first.
    bool detach();

    // The start has stored its server where stops find it: calling it off
    // does nothing from now on. False when it was called off first.
    bool complete();

    // Marks the start called off; the server to shut down when it had one
    // and was not complete.
    std::optional<CommandSender> call_off();

    // The start holds a thread: a stop waits for it to give up.
    bool running() const;

private:
    enum class Phase { under_way, called_off, complete };
    mutable std::mutex mutex_;
    Phase phase_ = Phase::under_way;
    bool running_ = false;
    std::optional<CommandSender> server_;
    std::stop_source stop_;
    std::function<void()> paused_;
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

    // A stop's place among the starts of its server, from the moment it is
    // asked until it is over (the mark goes away).
    class StopMark {
    public:
        StopMark(StopMark&& other) noexcept;
        StopMark& operator=(StopMark&&) = delete;
        ~StopMark();

    private:
        friend class PendingStarts;
        StopMark(PendingStarts& list, std::uint64_t order) : list_(&list), order_(order) {}
        PendingStarts* list_;  // none once moved from
        std::uint64_t order_;
    };

    // Lists a start for `key` until the entry goes away. A start is listed
    // when it is asked, before it waits for anything, so that a stop that
    // comes while it waits calls it off too. While the window closes, every
    // start is listed called off. A restart's start takes the place of the
    // restart's own stop (`own_stop`), which neither calls it off nor holds it up.
    Entry enter(StartKey key, const StopMark* own_stop = nullptr);

    // Marks a stop of `key`'s server where it is asked, before it waits for anything.
    StopMark mark_stop(StartKey key);

    // Runs `next` once every stop of the start's server asked before the
    // start is over: right here when none is open, else on the thread that
    // ends the last of them. The start holds no thread meanwhile.
    void after_earlier_stops(const PendingStart& start, std::function<void()> next);

    // Calls off every start listed under `key` that was asked before the stop
    // `asked` (every one when the stop has no mark: it is asked now), shuts
    // down their servers and waits, up to `limit` in all, until each server's
    // process tree has ended and each start that holds a thread has given up.
    // Whether there was one.
    bool call_off(const StartKey& key, std::chrono::milliseconds limit, const StopMark* asked = nullptr);

    // The same for every start, whatever its key, and for every start asked
    // from now until the close is over (set_closing(false)). The servers that
    // `running` lists once every start is marked are shut down with theirs.
    void call_off_all(std::chrono::milliseconds limit, const std::function<std::vector<CommandSender>()>& running);
    void set_closing(bool closing);

private:
    struct Listed {
        StartKey key;
        std::uint64_t order;
        std::shared_ptr<PendingStart> start;
        std::function<void()> after_stops;  // while it waits for stops asked before it
    };
    struct MarkedStop {
        StartKey key;
        std::uint64_t order;
    };

    bool call_off_where(const std::function<bool(const Listed&)>& chosen, std::chrono::milliseconds limit,
                        const std::function<std::vector<CommandSender>()>& running = nullptr);
    void leave(const PendingStart* start);
    void stop_over(std::uint64_t order);
    // A stop of the start's server asked before it is not over; the mutex is held.
    bool behind_a_stop(const Listed& listed) const;

    std::mutex mutex_;
    std::condition_variable left_;
    std::list<Listed> listed_;
    std::list<MarkedStop> stops_;
    std::uint64_t next_order_ = 0;
    bool closing_ = false;
};

}  // namespace qv
