/*
 * Probes a reply one level at a time, checking each type before going deeper, so a result of an
 * unexpected shape gives nothing instead of a JSON exception. A failed call and a flagged result
 * both end up as plain text.
 */
#include "agents/tool_reply.h"

namespace qv {

std::optional<std::string> first_content_text(const nlohmann::json& result) {
    if (!result.is_object()) return std::nullopt;
    auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->empty()) return std::nullopt;
    const auto& first = content->front();
    if (!first.is_object()) return std::nullopt;
    auto text = first.find("text");
    if (text == first.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

std::optional<std::string> tool_failure(const McpReply& reply) {
    if (!reply.ok()) return reply.error();
    const auto& result = reply.value();
    if (!result.is_object()) return std::nullopt;
    auto flag = result.find("isError");  // compared, not converted: a non-boolean flag must not throw
    if (flag == result.end() || *flag != true) return std::nullopt;
    // The dump is built even when a text was found, so it must not throw: invalid UTF-8 is
    // replaced.
    return first_content_text(result).value_or(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace qv
