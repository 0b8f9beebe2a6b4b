#pragma once
#include <webkit2/webkit2.h>

namespace qv {

// Serves the packed pages under the program's own scheme.
void register_page_scheme(WebKitWebContext* context);

}  // namespace qv
