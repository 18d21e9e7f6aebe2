// MIDI devices of the sound cards, through ALSA rawmidi.
//
// Rawmidi carries a SysEx message of any length byte for byte, which the
// sequencer path does not promise. The devices are listed as ALSA's own tools
// list them: a rawmidi device whose subdevices have no names of their own is
// one entry (hw:C,D), otherwise each subdevice is (hw:C,D,S). Each is named
// by its card's product name, a card's later entries with their address
// added (see product_names.h), so a pedal is preselected by its name as it is
// elsewhere and a user can tell the entries apart.
//
// Output: a long message is written on the sender's thread and drained, so
// the header is marked done only once every byte has left, and a write or
// drain that fails is an error of OutLongMsg (kMmNoDriver when the device has
// gone). A write that makes no progress for seconds fails, and the drain is
// bounded by the kernel (10 s). Input: one reader thread per open device,
// with a kernel buffer sized for the longest message and its overruns
// counted; a device that goes away is told with kMimDeviceGone. Probing is quiet: libasound's error printer
// is replaced by one that prints nothing.
#pragma once

#include <atomic>

#include "midi/drivers/stream_driver.h"

namespace kv::midi {

class AlsaDriver final : public StreamDriver {
 public:
  // Silences libasound's error printing for the process; opens nothing.
  AlsaDriver();

  // Bytes the kernel dropped from full input buffers, over every input this
  // driver opened. Any thread.
  std::uint64_t InputOverruns() const { return overruns_.load(); }

 protected:
  std::vector<ListedPort> ListPorts(bool output) override;
  MmResult OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) override;
  MmResult OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                     std::uintptr_t instance, std::shared_ptr<InputStream>& stream) override;

 private:
  std::atomic<std::uint64_t> overruns_{0};
};

}  // namespace kv::midi
