/*
 * Keeps a list of folder claims behind one mutex, so that two different holders are not given the
 * same browser folder at once. take() drops entries whose server has closed, looks for a conflict
 * and adds an entry; the Claim it returns carries that entry's id. The Claim then either removes
 * the entry on destruction or, through hand_to(), ties it to a server whose closing ends it.
 */
#include "mcp/profile_claims.h"

#include <algorithm>
#include <utility>

#include "agents/task_info.h"

namespace qv {

namespace {
// Worded as the multi-agent page words two tasks on one project id.
std::string refusal_text(const std::string& profile_id, const ProfileHolder& holder) {
    const std::string folder = "项目ID " + profile_id + " 的浏览器目录正被";
    if (!holder) return folder + "单智能体控制台的MCP服务器使用，请先停止该服务器或改用其他项目ID";
    if (*holder == kSharedServerKey)
        return folder + "标签页任务的共享MCP实例使用，它运行到程序关闭为止，请改用其他项目ID";
    return folder + "任务 " + *holder + " 使用，请先停止该任务或改用其他项目ID";
}
}  // namespace

// Empties the source, so that its destructor does not release the entry the new Claim now owns.
ProfileClaims::Claim::Claim(Claim&& other) noexcept
    : claims_(std::exchange(other.claims_, nullptr)), id_(other.id_) {}

ProfileClaims::Claim::~Claim() {
    if (claims_) claims_->release(id_);
}

void ProfileClaims::Claim::hand_to(const CommandSender& server) {
    if (auto* claims = std::exchange(claims_, nullptr)) claims->hand(id_, server);
}

Result<ProfileClaims::Claim> ProfileClaims::take(const std::string& profile_id, const ProfileHolder& holder) {
    std::lock_guard lock(mutex_);
    // A server that was shut down or whose process ended holds nothing any more.
    held_.remove_if([](const Held& held) { return held.server && held.server->closed(); });
    auto other = std::find_if(held_.begin(), held_.end(), [&](const Held& held) {
        return held.profile_id == profile_id && held.holder != holder;
    });
    if (other != held_.end()) return Err{refusal_text(profile_id, other->holder)};
    // A second claim by the same holder gets its own entry: with ids 0 and 1, dropping claim 1
    // leaves 0 in place.
    held_.push_back({next_id_, profile_id, holder, std::nullopt});
    return Claim(*this, next_id_++);
}

void ProfileClaims::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    held_.remove_if([&](const Held& held) { return held.id == id; });
}

void ProfileClaims::hand(std::uint64_t id, const CommandSender& server) {
    std::lock_guard lock(mutex_);
    for (auto& held : held_)
        if (held.id == id) held.server = server;
}

}  // namespace qv
