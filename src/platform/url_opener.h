#pragma once
// Hands a URL to the desktop's default handler for its kind.
#include <string>

namespace qv {

struct UrlOpenOutcome {
    enum class Kind {
        opened,       // the handler ran and reported success
        not_started,  // the handler could not be started; `detail` is the system's message
        failed,       // the handler reported failure; `detail` is its error output or exit status
    };
    Kind kind;
    std::string detail;
};

// Runs `xdg-open` with the URL as its one argument (no shell reads it) and
// waits for it to finish. A text that begins with '-' is not handed on: the
// opener would take it for one of its options.
UrlOpenOutcome open_with_default_handler(const std::string& url);

}  // namespace qv
