#pragma once
// Who the program is: names, version and where its pages live.
#include <string_view>

namespace qv::app {

inline constexpr const char* kName = "Quorvatellix";
inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionMicro = 0;
inline constexpr const char* kVersion = "0.1.0";
// Also names the per-user web-view data folder, where the pages' local storage lives.
inline constexpr const char* kIdentifier = "quorvatellix.fennel-cartwise";
inline constexpr const char* kDomain = "quorvatellix.app";

// Packed pages are served under this scheme; the root is the application root.
inline constexpr const char* kPageScheme = "quorvatellix";
inline constexpr std::string_view kPageRoot = "quorvatellix://app/";
// The origin of every packed page, and of documents that inherit it.
inline constexpr const char* kPageOrigin = "quorvatellix://app";

}  // namespace qv::app
