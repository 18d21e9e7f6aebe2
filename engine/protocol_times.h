// Every wait and pause of the protocol, in one place.
//
// The engine takes a ProtocolTimes by value so that tests can run whole
// updates with the waits scaled down; production code uses kProductionTimes.
// The 1 ms timer period stays as it is in any scaling: it is the floor of
// how fast the host can react (as is the output port's 1 ms done-flag sleep,
// midi::kDoneFlagSleepMs, a property of the port rather than of the protocol).
// Only the page brings a tick forward, when a message arrives
// (ui/web/kv_updater_web_main.cpp).
#pragma once

#include <cstdint>

namespace kv {

struct ProtocolTimes {
  std::uint32_t identityWaitMs;  // identity request -> identity reply
  std::uint32_t modePauseMs;     // update mode accepted -> first plan step
  std::uint32_t finishWaitMs;    // finish request -> any reply
  std::uint32_t eraseWaitMs;     // erase request -> status
  std::uint32_t chunkWaitMs;     // write-data message -> status
  std::uint32_t repeatPauseMs;   // before a message is sent again
  // The least time the host listens for an answer in surplus before an
  // erase and before the finish, on top of twice the pedal's slowest recent
  // answer (see engine/answer_window.h).
  std::uint32_t listenFloorMs;
};

// The waits and pauses every program runs with.
constexpr ProtocolTimes kProductionTimes{30000, 500, 30000, 30000, 1000, 100, 10};

// Divides every wait and pause by `divisor`, keeping each at least 1 ms.
constexpr ProtocolTimes ScaledTimes(std::uint32_t divisor) {
  auto scale = [divisor](std::uint32_t ms) { return ms / divisor > 0 ? ms / divisor : 1u; };
  return ProtocolTimes{scale(kProductionTimes.identityWaitMs), scale(kProductionTimes.modePauseMs),
                       scale(kProductionTimes.finishWaitMs),   scale(kProductionTimes.eraseWaitMs),
                       scale(kProductionTimes.chunkWaitMs),    scale(kProductionTimes.repeatPauseMs),
                       scale(kProductionTimes.listenFloorMs)};
}

constexpr std::uint32_t kPollPeriodMs = 1;  // the dispatcher's timer period

}  // namespace kv
