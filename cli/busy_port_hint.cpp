#include "cli/busy_port_hint.h"

namespace kv::cli {

void PrintBusyPortHint(std::FILE* err) {
#ifdef _WIN32
  std::fprintf(err,
               "kv-update: another program is using the pedal's MIDI port; "
               "close the programs that use MIDI and try again\n");
#else
  // A program that reads the pedal through the sequencer makes the kernel
  // hold the pedal's port for it, though it shows no MIDI window of its own.
  // A bridge to JACK holds it too, and its ports are no way round: it does
  // not carry the update's long messages whole (see the README).
  std::fprintf(err,
               "kv-update: another program is using the pedal's MIDI port; close the programs that use MIDI, "
               "also those that connect to it through the sequencer (a DAW, a MIDI monitor, a bridge to JACK "
               "such as a2jmidid, whose ports cannot carry the update), and try again\n");
#endif
}

}  // namespace kv::cli
