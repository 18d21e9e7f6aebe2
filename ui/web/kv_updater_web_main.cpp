// kv-updater in the browser. Its MIDI devices are the ones Web MIDI lists,
// or, when the page's address asks for it ("?sim"), simulated pedals in the
// page itself, with the simulator's fault scenario; the page passes that
// choice as arguments, as a desktop program's environment would pass it.
// This main runs on a thread of its own, which becomes the dialog's thread:
// the page's main thread never waits.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "midi/drivers/thread_timer_service.h"
#include "midi/drivers/transcript_driver.h"
#include "midi/drivers/webmidi/driver.h"
#include "sim/midi_backend.h"
#include "sim/page_parameters.h"
#include "ui/dialog/updator_app.h"
#include "ui/web/web_app_platform.h"

namespace {

// "--sim [address parameters]": the simulated pedals (sim/page_parameters.h).
bool SimulatedSetup(std::span<const char* const> args, kv::WebAppPlatform::Setup& setup, std::string& error) {
  kv::sim::PageSimulation simulation;
  if (!kv::sim::ReadPageParameters(args.subspan(1), simulation, error)) return false;
  kv::sim::MidiBackend backend = kv::sim::SimulatedBackend(
      std::vector<kv::sim::Scenario>(simulation.pedals, simulation.scenario), error);
  if (!backend.driver) return false;
  setup.services.driver = backend.driver;
  std::shared_ptr<kv::sim::SimulatedPedal> pedal = backend.pedal;
  setup.flashCheck = [pedal] { return "Simulated pedal: " + pedal->Verify().line; };
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The log is on when its file exists; the page's memory holds it for the
  // support file, for as long as the page is open.
  if (std::FILE* log = std::fopen("TEST_LOG.txt", "a")) std::fclose(log);

  const std::span<const char* const> args(argv, static_cast<std::size_t>(argc));
  kv::WebAppPlatform::Setup setup;
  auto timer =
      std::shared_ptr<kv::midi::ThreadTimerService>(new (std::nothrow) kv::midi::ThreadTimerService());
  setup.services.timerService = timer;
  if (args.size() > 1 && std::string(args[1]) == "--sim") {
    std::string error;
    if (!SimulatedSetup(args.subspan(1), setup, error)) {
      MAIN_THREAD_EM_ASM({ Module.kvPage.problem(UTF8ToString($0)); },
                         ("The simulated pedal's parameters are wrong: " + error + ".").c_str());
      return 2;
    }
  } else if (timer) {
    // Every message from the pedal crosses the browser's main thread; there
    // it brings the dispatcher's tick forward, so that the answer is acted
    // on at once instead of at the next tick, which the emulated and the
    // loaded machines make late by milliseconds.
    setup.services.driver = std::shared_ptr<kv::midi::MidiDriver>(
        new (std::nothrow) kv::midi::WebMidiDriver([timer] { timer->TickNow(); }));
  }
  setup.transcript = std::make_shared<kv::MemoryTranscript>();
  if (setup.services.driver) {
    setup.services.driver = kv::midi::TranscriptDriver::Wrap(setup.services.driver, setup.transcript);
  }

  kv::WebAppPlatform platform(std::move(setup));
  kv::CTx3UpdatorApp app(platform);
  app.InitInstance();  // runs the dialog; false in every case
  return 0;
}
