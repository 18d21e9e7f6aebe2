#include "midi/drivers/forwarding_driver.h"

namespace kv::midi {

MmResult ForwardingDriver::OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  const Target target = OutTarget(handle);
  return target.driver != nullptr ? target.driver->OutPrepareHeader(target.handle, header, headerSize)
                                  : kMmInvalidHandle;
}

MmResult ForwardingDriver::OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  const Target target = OutTarget(handle);
  return target.driver != nullptr ? target.driver->OutLongMsg(target.handle, header, headerSize)
                                  : kMmInvalidHandle;
}

MmResult ForwardingDriver::OutUnprepareHeader(MidiHandle handle, MidiHeader* header,
                                              std::uint32_t headerSize) {
  const Target target = OutTarget(handle);
  return target.driver != nullptr ? target.driver->OutUnprepareHeader(target.handle, header, headerSize)
                                  : kMmInvalidHandle;
}

MmResult ForwardingDriver::OutReset(MidiHandle handle) {
  const Target target = OutTarget(handle);
  return target.driver != nullptr ? target.driver->OutReset(target.handle) : kMmInvalidHandle;
}

MmResult ForwardingDriver::InReset(MidiHandle handle) {
  const Target target = InTarget(handle);
  return target.driver != nullptr ? target.driver->InReset(target.handle) : kMmInvalidHandle;
}

MmResult ForwardingDriver::InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  const Target target = InTarget(handle);
  return target.driver != nullptr ? target.driver->InPrepareHeader(target.handle, header, headerSize)
                                  : kMmInvalidHandle;
}

MmResult ForwardingDriver::InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  const Target target = InTarget(handle);
  return target.driver != nullptr ? target.driver->InAddBuffer(target.handle, header, headerSize)
                                  : kMmInvalidHandle;
}

MmResult ForwardingDriver::InStart(MidiHandle handle) {
  const Target target = InTarget(handle);
  return target.driver != nullptr ? target.driver->InStart(target.handle) : kMmInvalidHandle;
}

MmResult ForwardingDriver::InStop(MidiHandle handle) {
  const Target target = InTarget(handle);
  return target.driver != nullptr ? target.driver->InStop(target.handle) : kMmInvalidHandle;
}

MmResult ForwardingDriver::InUnprepareHeader(MidiHandle handle, MidiHeader* header,
                                             std::uint32_t headerSize) {
  const Target target = InTarget(handle);
  return target.driver != nullptr ? target.driver->InUnprepareHeader(target.handle, header, headerSize)
                                  : kMmInvalidHandle;
}

}  // namespace kv::midi
