// One update run, step by step: identify the pedal, check its model, enter
// update mode, run the flash plan, finish.
#pragma once

#include <cstdint>

#include "engine/run_outcome.h"
#include "engine/update_engine.h"

namespace kv {

// One update run, on the caller's thread; reports through the engine's
// observer and returns how the run ended.
[[nodiscard]] RunOutcome CarryOutUpdate(UpdateEngine& engine);

// The worker's thread procedure: CarryOutUpdate, returning 0 on every path.
int UpdateWorker(UpdateEngine& engine);

// The models the worker accepts, searched from the front.
constexpr std::uint8_t AcceptedModels[2] = {0x57, 0x5F};

}  // namespace kv
