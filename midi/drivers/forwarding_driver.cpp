/*
 * Passes each header, reset, start and stop call on a handle to the driver and handle that
 * OutTarget or InTarget finds for it. Output calls look up through OutTarget and input calls
 * through InTarget, because a driver built on this one may keep the two sides in separate tables.
 */
#include "midi/drivers/forwarding_driver.h"

namespace kv::midi {

// An unknown handle fails as every driver fails it.
template <typename Call, typename... Args>
MmResult ForwardingDriver::Forward(const Target& target, Call call, Args... args) {
  // OutTarget and InTarget return a default Target, with no driver, for a handle they do not know.
  if (target.driver == nullptr) return kMmInvalidHandle;
  // The call goes through a member-function pointer, so it reaches the target driver's override.
  // The temporary Target lives until the caller's full expression ends, so its keepAlive is held
  // for the whole call.
  return (target.driver->*call)(target.handle, args...);
}

MmResult ForwardingDriver::OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  return Forward(OutTarget(handle), &MidiDriver::OutPrepareHeader, header, headerSize);
}

MmResult ForwardingDriver::OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  return Forward(OutTarget(handle), &MidiDriver::OutLongMsg, header, headerSize);
}

MmResult ForwardingDriver::OutUnprepareHeader(MidiHandle handle, MidiHeader* header,
                                              std::uint32_t headerSize) {
  return Forward(OutTarget(handle), &MidiDriver::OutUnprepareHeader, header, headerSize);
}

MmResult ForwardingDriver::OutReset(MidiHandle handle) {
  // Calls without a header pass only the handle, and the caller's handle is swapped for the
  // target's.
  return Forward(OutTarget(handle), &MidiDriver::OutReset);
}

MmResult ForwardingDriver::InReset(MidiHandle handle) {
  return Forward(InTarget(handle), &MidiDriver::InReset);
}

MmResult ForwardingDriver::InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  return Forward(InTarget(handle), &MidiDriver::InPrepareHeader, header, headerSize);
}

MmResult ForwardingDriver::InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  return Forward(InTarget(handle), &MidiDriver::InAddBuffer, header, headerSize);
}

MmResult ForwardingDriver::InStart(MidiHandle handle) {
  return Forward(InTarget(handle), &MidiDriver::InStart);
}

MmResult ForwardingDriver::InStop(MidiHandle handle) {
  return Forward(InTarget(handle), &MidiDriver::InStop);
}

MmResult ForwardingDriver::InUnprepareHeader(MidiHandle handle, MidiHeader* header,
                                             std::uint32_t headerSize) {
  return Forward(InTarget(handle), &MidiDriver::InUnprepareHeader, header, headerSize);
}

}  // namespace kv::midi
