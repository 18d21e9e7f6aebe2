// The view's state as the page reads it: one JSON object.
#pragma once

#include <string>

#include "ui/web/page_state.h"
#include "ui/web/run_timings.h"

namespace kv {

// The whole state, with the benchmark's figures, into `out` (replaced).
void WriteSnapshot(const PageState& state, const RunTimings& timings, std::string& out);

}  // namespace kv
