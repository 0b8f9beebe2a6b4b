#pragma once
// The pages' way into the program: the injected `__HOST__` script and the two
// message handlers behind it, one for command calls, one for window requests.
#include <webkit2/webkit2.h>

namespace qv {

class HostApp;

// A content manager carrying the bridge, for one web view.
WebKitUserContentManager* create_bridge_content(HostApp& app);

// Ties the bridge of `content` to the view it serves (calls are refused
// unless that view shows a packed page).
void attach_bridge(WebKitUserContentManager* content, WebKitWebView* view);

// Tells the page that asked for a window that it exists; releases the reply.
void answer_window_created(WebKitScriptMessageReply* reply);

}  // namespace qv
