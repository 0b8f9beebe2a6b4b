#pragma once
// Reading the replies of the tool calls the agent commands make themselves.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp/worker_command.h"

namespace qv {

// The text of the first content item of a tool result, when there is one.
std::optional<std::string> first_content_text(const nlohmann::json& result);

// Why a reply is no success: its error text, or the text of a result flagged
// isError (the server's way of saying that the tool failed). Nothing on success.
std::optional<std::string> tool_failure(const McpReply& reply);

}  // namespace qv
