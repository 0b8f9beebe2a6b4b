#pragma once
#include <webkit2/webkit2.h>

namespace qv {

// Applies the link rules (host/link_policy.h) to every navigation of the view.
void follow_navigation_policy(WebKitWebView* view);

}  // namespace qv
