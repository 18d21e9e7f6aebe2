// The device names the port lists show, read one way for the dialog and the
// command line alike.
#pragma once

#include <string>
#include <vector>

#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace kv {

// The names in device order. The count is asked again before each device,
// so a device that goes away while the list is read ends the list there.
std::vector<std::string> ReadDeviceNames(midi::CMidiOutPort& port);
std::vector<std::string> ReadDeviceNames(midi::CMidiInPort& port);

}  // namespace kv
