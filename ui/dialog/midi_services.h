// What a desktop program gives its dialog: the MIDI driver and the timer
// service, chosen in the program's main (the platform's, or a simulated
// pedal's when the environment asks for one).
#pragma once

#include <memory>

#include "midi/drivers/midi_driver.h"
#include "midi/timer_service.h"

namespace kv {

struct MidiServices {
  std::shared_ptr<midi::MidiDriver> driver;
  std::shared_ptr<midi::TimerService> timerService;
};

}  // namespace kv
