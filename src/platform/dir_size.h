#pragma once
#include <cstdint>
#include <filesystem>

namespace qv {

// The sum of the lengths of all files below `folder`, at any depth. Links
// below it are counted by their own length and never followed, so a link
// cycle, or a link out to a large folder elsewhere, cannot make the walk
// endless or measure what lies outside. A folder that cannot be read counts 0.
std::uint64_t dir_size(const std::filesystem::path& folder);

}  // namespace qv
