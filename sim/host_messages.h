// The host's byte stream made into whole SysEx messages for the pedal model,
// by the same parser the drivers use, with one large buffer lent to it: what
// kv-pedal-sim receives on a JACK port or an ALSA device goes through here.
//
// A message cut short (by another status byte, say) is no message for the
// model, and the buffer is lent again after it as after every message, so
// the pedal goes on hearing whatever came before. One reader thread feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/drivers/lent_buffer_input.h"
#include "midi/drivers/midi_driver.h"
#include "sim/pedal_model.h"

namespace kv::sim {

class HostMessages {
 public:
  // The buffer holds the largest message the model takes whole.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit HostMessages(PedalModel& model);
  HostMessages(const HostMessages&) = delete;
  HostMessages& operator=(const HostMessages&) = delete;

  // The bytes as they arrived, in order.
  void Feed(const std::uint8_t* data, std::size_t length);
  void Feed(const std::vector<std::uint8_t>& event) { Feed(event.data(), event.size()); }

 private:
  static void HandBack(midi::MidiHandle, std::uint32_t message, std::uintptr_t instance,
                       std::uintptr_t param1, std::uintptr_t);

  PedalModel& model_;
  std::vector<std::uint8_t> buffer_;
  midi::MidiHeader header_;
  midi::LentBufferInput input_;
};

}  // namespace kv::sim
