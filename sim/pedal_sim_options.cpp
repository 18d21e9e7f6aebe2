/*
 * Reads kv-pedal-sim's command line and builds its help text. The program's own options and the
 * scenario's are read together in one ReadAll pass, each table filling its own target, and the
 * help text is built from the same tables, so what the program accepts and what it lists stay
 * alike.
 */
#include "sim/pedal_sim_options.h"

#include "options/option_help.h"
#include "options/option_reader.h"

namespace kv::sim {

namespace {

// The program's own options; the scenario's come from sim/scenario.h.
constexpr options::Option<PedalSimOptions> kProgramOptions[] = {
    {"--alsa", "DEVICE",
     "be the pedal on this ALSA rawmidi device (for\n"
     "example hw:0,1) instead of on a JACK server",
     [](const char* name, const std::string& value, PedalSimOptions& into, std::string& error) {
       // "--alsa=" with nothing after it is refused rather than taken as a device named by an
       // empty string.
       if (value.empty()) {
         error = std::string(name) + " needs a device";
         return false;
       }
       into.alsaDevice = value;
       return true;
     }},
    {"--help", nullptr, "show this text and exit", &options::SetFlag<&PedalSimOptions::help>},
    {"--version", nullptr, "show the version and exit", &options::SetFlag<&PedalSimOptions::version>},
};
constexpr std::size_t kHelpColumn = 32;

}  // namespace

bool ReadPedalSimOptions(std::span<const char* const> args, PedalSimOptions& into, std::string& error) {
  // Both tables go to one call, so each argument is read in a single pass by whichever table knows
  // it, filling the program's options or the scenario.
  return options::ReadAll(args, options::kCommandLine, error, options::Bind(kProgramOptions, into),
                          options::Bind(ScenarioOptionTable(), into.scenario));
}

std::string PedalSimHelpText() {
  std::string help =
      "Usage: kv-pedal-sim [OPTION]...\n"
      "A simulated KV Series pedal in firmware update mode on a JACK server. Its\n"
      "MIDI ports are named \"TARVO KV Series\", so kv-update and the updater's\n"
      "dialog preselect them; started again while that name is taken, it takes the\n"
      "next free one the dialog's copies look for (\"TARVO KV Series (2)\", ... up to\n"
      "(20)), which kv-update --all pairs as pedal 2 and on. It answers the updater\n"
      "as the scenario options say; on SIGTERM or SIGINT (Ctrl+C), or when the\n"
      "server goes away, it checks its flash against the four firmware images and\n"
      "prints the result.\n"
      "\n";
  // The program's options are listed first, aligned at kHelpColumn, then the scenario's, then the
  // closing notes on the server and the exit statuses.
  options::AppendOptionTable<options::Option<PedalSimOptions>>(help, kProgramOptions, kHelpColumn);
  help += "\n";
  help += ScenarioOptionsHelp();
  help +=
      "\n"
      "The server is the one libjack finds (JACK_DEFAULT_SERVER); none is started.\n"
      "\n"
      "Exit status:\n"
      "  0  the flash holds the images\n"
      "  1  it does not\n"
      "  2  unknown option or malformed value\n"
      "  3  no JACK server (with --alsa: the device cannot be opened), or the\n"
      "     transcript cannot be written\n";
  return help;
}

}  // namespace kv::sim
