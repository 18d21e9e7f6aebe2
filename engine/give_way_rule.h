// Which of the pedal's messages a full input queue may drop to make room.
#pragma once

#include <cstdint>

namespace kv {

// True for everything but an answer the worker may be waiting for: a vendor
// status or acknowledgement and an identity reply. The pedal's own requests
// (and anything the dispatcher would pass over) give way first, so a pedal
// that floods the host with requests may slow a run but never push out the
// answer that ends one of its waits. A midi::GiveWayRule.
bool MayGiveWay(const std::uint8_t* data, std::uint32_t length);

}  // namespace kv
