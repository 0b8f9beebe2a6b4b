/*
 * Serialises a JSON value and turns a dump exception, as for invalid UTF-8, into a failure answer.
 */
#include "library/json_answer.h"

namespace qv {

CommandResult compact_json_answer(const nlohmann::json& value) {
    try {
        return success(value.dump());
    } catch (const nlohmann::json::exception& error) {
        return failure(std::string("序列化失败: ") + error.what());
    }
}

}  // namespace qv
