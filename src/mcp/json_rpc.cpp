#include "mcp/json_rpc.h"

namespace qv {

// Written member by member, in ascending key order, so that the params are
// never copied into a message object first.
Result<std::string> request_line(std::optional<std::uint64_t> id, const std::string& method,
                                 const nlohmann::json& params) {
    std::string line = "{";
    if (id) line += "\"id\":" + std::to_string(*id) + ",";
    try {
        line += "\"jsonrpc\":\"2.0\",\"method\":" + nlohmann::json(method).dump() + ",\"params\":" + params.dump() + "}";
    } catch (const nlohmann::json::exception& failed) {
        return Err{std::string("序列化失败: ") + failed.what()};
    }
    return line;
}

}  // namespace qv
