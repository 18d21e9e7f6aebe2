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
// kv-pedal-sim's scenario options (its own three, --alsa, --help and
// --version, sit in its main, out of a harness's reach).
bool ReadPedalSimOptions(std::span<const char* const> args, std::string& error);
// The page's address parameters, as the page passes them after "--sim"
// ("--pedals=N" and the scenario options); its reader sits in the page's
// main, so this reads them with the tables it uses.
bool ReadPageParameters(std::span<const char* const> args, std::string& error);

}  // namespace kv::fuzz
