#pragma once
// How an answer travels back to a page. WebKitGTK's script-message replies
// carry JSC values unreliably here (large ones corrupt the web process's
// heap), so every answer goes back as the reply's error message, a C string,
// which the bridge script unpacks. Its first character tells the outcome:
// 'o' resolves, 'e' rejects, with the text following as it is. A text that a
// C string cannot carry as it is (one holding NUL, or bytes that are not
// UTF-8) follows as a JSON string instead, tagged 'O' or 'E', with such bytes
// replaced by U+FFFD.
#include <string>

#include "shell/result.h"

namespace qv {

std::string reply_envelope(const CommandResult& result);

}  // namespace qv
