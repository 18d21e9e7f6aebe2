// The line kv-update adds after a port's box when that port did not open
// because another program holds its device: the box alone ("Can't open MIDI
// In device.") reads like a missing pedal.
#pragma once

#include <cstdio>

namespace kv::cli {

void PrintBusyPortHint(std::FILE* err);

}  // namespace kv::cli
