/*
 * The browser build's MIDI driver: a WebMidiDriver, or null when no memory was left.
 */
#include <new>

#include "midi/drivers/platform_driver.h"
#include "midi/drivers/webmidi/driver.h"

namespace kv::midi {

std::unique_ptr<MidiDriver> CreatePlatformMidiDriver() {
  return std::unique_ptr<MidiDriver>(new (std::nothrow) WebMidiDriver());
}

}  // namespace kv::midi
