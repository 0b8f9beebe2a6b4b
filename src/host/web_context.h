#pragma once
#include <webkit2/webkit2.h>

namespace qv {

// The web context of every window: packed pages, and web data (local
// storage above all) kept in the per-user folders named by the identifier.
WebKitWebContext* create_web_context(bool automation);

}  // namespace qv
