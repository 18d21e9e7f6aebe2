// The base of a driver that stands in front of others (several drivers in
// one numbering, a transcript of what passes): every call on an open
// handle goes on to the driver that serves it, under that driver's own
// handle, so a driver built on this one writes only the calls it changes.
#pragma once

#include <cstdint>
#include <memory>

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

class ForwardingDriver : public MidiDriver {
 public:
  MmResult OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult OutUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult OutReset(MidiHandle handle) override;

  MmResult InReset(MidiHandle handle) override;
  MmResult InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;
  MmResult InStart(MidiHandle handle) override;
  MmResult InStop(MidiHandle handle) override;
  MmResult InUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) override;

 protected:
  // Where a call on one of this driver's handles goes: `driver` under
  // `handle`, with whatever keeps that pairing alive for the call (a device
  // closed on another thread meanwhile stays valid until the call returns).
  // No driver: the handle is unknown, and the call fails with
  // kMmInvalidHandle.
  struct Target {
    MidiDriver* driver = nullptr;
    MidiHandle handle = 0;
    std::shared_ptr<const void> keepAlive;
  };
  virtual Target OutTarget(MidiHandle handle) = 0;
  virtual Target InTarget(MidiHandle handle) = 0;
};

}  // namespace kv::midi
