#include "engine/give_way_rule.h"

#include "engine/sysex.h"

namespace kv {

bool MayGiveWay(const std::uint8_t* data, std::uint32_t length) {
  if (data == nullptr || length < 5 || data[0] != kSysExStart) {
    return true;
  }
  if (data[1] == kVendorId) {
    // Whatever its model byte: which model the dispatcher follows is the
    // engine's to know, not the queue's.
    return data[4] != kCmdStatus && data[4] != kCmdWriteData;
  }
  if (data[1] == kUniversalNonRealTime) {
    return !(data[3] == kGeneralInformation && data[4] == kIdentityReplySubId);
  }
  return true;
}

}  // namespace kv
