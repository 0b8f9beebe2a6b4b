#pragma once

namespace qv {

// Puts /dev/null in place of any standard stream the program was started
// without, so that no file or pipe opened later takes its number and
// receives the diagnostic lines.
void keep_standard_streams_open();

}  // namespace qv
