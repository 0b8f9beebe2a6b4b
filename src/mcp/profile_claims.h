#pragma once
// Which server of the program holds which browser profile folder. Two
// browsers cannot share one folder: the second one's every step would fail
// while its server counts as running. A start claims its folder before it
// waits for anything, so of two starts asked together only one gets it.
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/handle.h"
#include "shell/result.h"

namespace qv {

// The server a folder is claimed for: a key of the multi-agent console (a
// task id, or the shared server's), or nothing for the main server.
using ProfileHolder = std::optional<std::string>;

class ProfileClaims {
public:
    // One start's hold on a folder. Dropped, it frees the folder, unless the
    // start handed it to its server.
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        ~Claim();

        // The start's server runs on the folder: it holds the folder until its
        // I/O thread has closed (it was shut down, or its process ended).
        void hand_to(const CommandSender& server);

    private:
        friend class ProfileClaims;
        Claim(ProfileClaims& claims, std::uint64_t id) : claims_(&claims), id_(id) {}
        ProfileClaims* claims_;  // none once moved from or handed on
        std::uint64_t id_;
    };

    // Claims the folder of `profile_id` for `holder`. Refused, naming the
    // holder, while a starting or live server of another holder has it; the
    // same holder may claim it again (its own second start is answered as such).
    Result<Claim> take(const std::string& profile_id, const ProfileHolder& holder);

private:
    struct Held {
        std::uint64_t id;
        std::string profile_id;
        ProfileHolder holder;
        std::optional<CommandSender> server;  // once the start handed the claim on
    };

    void release(std::uint64_t id);
    void hand(std::uint64_t id, const CommandSender& server);

    std::mutex mutex_;
    std::list<Held> held_;
    std::uint64_t next_id_ = 0;
};

}  // namespace qv
