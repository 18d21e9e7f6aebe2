// Several drivers behind one, in one numbering: the first driver's devices
// first, then the next one's. Handles are the combined driver's own, and the
// input callback sees them too, so a caller never learns which driver
// serves a device.
//
// Names stay as each driver gives them, with one exception: a device whose
// name an earlier driver has already listed (the same pedal reached over two
// services) is shown with the later driver's label, "Name [JACK]", so only
// the first one listed is preselected by its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/device_list.h"
#include "midi/drivers/forwarding_driver.h"
#include "midi/drivers/handle_table.h"
#include "midi/drivers/midi_driver.h"

namespace kv::midi {

class CombinedDriver final : public ForwardingDriver {
 public:
  struct Member {
    std::string label;                   // shown with names that clash with an earlier member's
    std::shared_ptr<MidiDriver> driver;  // shared: a member may be owned with what stands behind it
  };
  // Lists the members in this order; each is asked for its devices at every count.
  explicit CombinedDriver(std::vector<Member> members);
  // Closes every device still open through it.
  ~CombinedDriver() override;
  CombinedDriver(const CombinedDriver&) = delete;
  CombinedDriver& operator=(const CombinedDriver&) = delete;

  // MidiDriver's promises; a device number means what the last count listed
  // (device_list.h), and a call on a handle goes to the member that opened it.
  std::uint32_t OutGetNumDevs() override;
  MmResult OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) override;
  MmResult OutOpen(MidiHandle* handle, std::uint32_t device) override;
  MmResult OutClose(MidiHandle handle) override;

  std::uint32_t InGetNumDevs() override;
  MmResult InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) override;
  MmResult InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback, std::uintptr_t instance,
                  std::uint32_t flags) override;
  MmResult InClose(MidiHandle handle) override;

  void Sleep(std::uint32_t milliseconds) override;

 private:
  // One device of the combined list.
  struct Listed {
    std::size_t member = 0;
    std::uint32_t device = 0;  // the member's own number
    std::string name;
  };
  // An open device: which member holds it under which handle, and for an
  // input the caller's callback, which the member's callbacks are routed to.
  struct Open {
    std::size_t member = 0;
    MidiHandle inner = 0;
    MidiHandle outer = 0;
    MidiInCallback callback = nullptr;
    std::uintptr_t instance = 0;
  };
  Target OutTarget(MidiHandle handle) override;
  Target InTarget(MidiHandle handle) override;
  static void RouteInput(MidiHandle inner, std::uint32_t message, std::uintptr_t instance,
                         std::uintptr_t param1, std::uintptr_t param2);

  // Every member's devices as it lists them now, in one numbering.
  std::vector<Listed> ListMembers(bool output);
  MidiDriver& DriverOf(const Open& open) { return *members_[open.member].driver; }

  std::vector<Member> members_;
  DeviceList<Listed> devices_{[this](bool output) { return ListMembers(output); }};
  HandleTable<Open> outputs_;
  HandleTable<Open> inputs_;
};

}  // namespace kv::midi
