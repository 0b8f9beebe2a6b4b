#pragma once
// How long callers wait on a server.
#include <chrono>

namespace qv {

inline constexpr std::chrono::seconds kInitializeTimeout{60};
inline constexpr std::chrono::seconds kToolCallTimeout{120};
inline constexpr std::chrono::seconds kShutdownTimeout{10};
inline constexpr std::chrono::seconds kCloseShutdownTimeout{5};
inline constexpr std::chrono::seconds kMainRestartPause{3};

}  // namespace qv
