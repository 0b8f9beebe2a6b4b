#pragma once
// The JSON-RPC lines written to a server's standard input.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/result.h"

namespace qv {

// One compact line (without its line feed), keys in ascending order:
// {"id":1,"jsonrpc":"2.0","method":...,"params":...}; without an id it is a
// notification. Fails with "序列化失败: " and the serializer's message.
Result<std::string> request_line(std::optional<std::uint64_t> id, const std::string& method,
                                 const nlohmann::json& params);

}  // namespace qv
