#pragma once
#include <string>

namespace qv {

inline constexpr const char* kInvokeHandler = "qvInvoke";
inline constexpr const char* kWindowHandler = "qvWindow";

// The script world that holds the message handlers and the relay to them.
// Page scripts never run there, so a document reaches the handlers only
// through the relay, which serves documents of the program's own origin
// framed only by such documents.
inline constexpr const char* kBridgeWorld = "quorvatellix-bridge";

// The answer to a call from anything but the program's own pages.
inline constexpr const char* kNotOurPageText = "command calls are accepted only from the program's own pages";

// Defines `__HOST__` in a document of `origin` whose every ancestor frame is
// of `origin` too, before its own scripts run; does nothing in any other
// document. For the page's own world.
std::string page_bridge_script(const char* origin);

// Carries the calls of `__HOST__` to the handlers and their answers back,
// in documents of `origin` only; refuses those of a document framed by any
// other origin. For the bridge world.
std::string bridge_relay_script(const char* origin);

}  // namespace qv
