// The base of a driver that stands in front of others (several drivers in
// one numbering, a transcript of what passes): every call on an open
// handle goes on to the driver that serves it, under that driver's own
// handle, so a driver built on this one writes only the calls it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

class ForwardingDriver : public MidiDriver {
 public:
  // Each goes on to the target's driver under its handle; kMmInvalidHandle
  // for a handle with no target.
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

 private:
  // One call on `target`'s driver under its own handle; the target (and what
  // it keeps alive) lives until the call has returned.
  template <typename Call, typename... Args>
  static MmResult Forward(const Target& target, Call call, Args... args);
};

// The same for a driver that stands in front of exactly one other, under
// that driver's own device numbers and handles: every call goes on as it is
// unless the driver built on this one changes it.
class WrappingDriver : public ForwardingDriver {
 public:
  // `inner` is kept as long as this driver; it must not be null.
  explicit WrappingDriver(std::shared_ptr<MidiDriver> inner) : inner_(std::move(inner)) {}

  std::uint32_t OutGetNumDevs() override { return inner_->OutGetNumDevs(); }
  MmResult OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) override {
    return inner_->OutGetDevCaps(device, caps, capsSize);
  }
  MmResult OutOpen(MidiHandle* handle, std::uint32_t device) override {
    return inner_->OutOpen(handle, device);
  }
  MmResult OutClose(MidiHandle handle) override { return inner_->OutClose(handle); }

  std::uint32_t InGetNumDevs() override { return inner_->InGetNumDevs(); }
  MmResult InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) override {
    return inner_->InGetDevCaps(device, caps, capsSize);
  }
  MmResult InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback, std::uintptr_t instance,
                  std::uint32_t flags) override {
    return inner_->InOpen(handle, device, callback, instance, flags);
  }
  MmResult InClose(MidiHandle handle) override { return inner_->InClose(handle); }

  void Sleep(std::uint32_t milliseconds) override { inner_->Sleep(milliseconds); }

 protected:
  MidiDriver& Inner() { return *inner_; }
  Target OutTarget(MidiHandle handle) override { return {inner_.get(), handle, nullptr}; }
  Target InTarget(MidiHandle handle) override { return {inner_.get(), handle, nullptr}; }

 private:
  std::shared_ptr<MidiDriver> inner_;
};

}  // namespace kv::midi
