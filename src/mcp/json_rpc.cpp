#include "mcp/json_rpc.h"

namespace qv {

Result<std::string> request_line(std::optional<std::uint64_t> id, const std::string& method,
                                 const nlohmann::json& params) {
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    if (id) message["id"] = *id;
    try {
        return message.dump();
    } catch (const nlohmann::json::exception& failed) {
        return Err{std::string("序列化失败: ") + failed.what()};
    }
}

}  // namespace qv
