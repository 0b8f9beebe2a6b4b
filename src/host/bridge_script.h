#pragma once

namespace qv {

inline constexpr const char* kInvokeHandler = "qvInvoke";
inline constexpr const char* kWindowHandler = "qvWindow";

// Defines `__HOST__` in every document before its own scripts run.
extern const char* const kBridgeScript;

}  // namespace qv
