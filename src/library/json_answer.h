#pragma once
#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace qv {

// A data answer: compact JSON, keys in byte order, non-ASCII unescaped; or "序列化失败: ...".
CommandResult compact_json_answer(const nlohmann::json& value);

}  // namespace qv
