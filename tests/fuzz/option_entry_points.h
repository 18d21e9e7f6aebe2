// The option readers of the four programs, each reached through the entry
// point the program uses today, so that a harness that fuzzes them needs
// only these few lines changed when the readers change. `args` excludes the
// program's name. Each returns whether the reader accepted the line.
#pragma once

#include <span>
#include <string>

namespace kv::fuzz {

bool ReadUpdateOptions(std::span<const char* const> args, std::string& error);
bool ReadBenchOptions(std::span<const char* const> args, std::string& error);
// kv-pedal-sim's options, its own and the scenario's.
bool ReadPedalSimOptions(std::span<const char* const> args, std::string& error);
// The page's address parameters, as the page passes them after "--sim"
// ("--pedals=N" and the scenario options).
bool ReadPageParameters(std::span<const char* const> args, std::string& error);

}  // namespace kv::fuzz
