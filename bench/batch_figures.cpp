#include "bench/batch_figures.h"

#include <chrono>
#include <memory>
#include <vector>

#include "bench/process_usage.h"
#include "engine/protocol_times.h"
#include "engine/run_outcome.h"
#include "engine/silent_observer.h"
#include "engine/update_session.h"
#include "midi/drivers/thread_timer_service.h"
#include "sim/midi_backend.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Twenty fault-free runs at once take seconds; past this something hangs.
constexpr auto kRunLimit = std::chrono::seconds(300);

}  // namespace

BatchFigures MeasureBatch(int pedals) {
  BatchFigures figures;
  figures.pedals = pedals;
  std::string error;
  const sim::MidiBackend backend =
      sim::SimulatedBackend(std::vector<sim::Scenario>(static_cast<std::size_t>(pedals)), error);
  if (!backend.driver) {
    figures.problem = error;
    return figures;
  }
  {
    midi::ThreadTimerService timerService;
    SilentObserver observer;  // calls from every worker, and it keeps nothing
    std::vector<std::unique_ptr<UpdateSession>> sessions;
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    for (int n = 0; n < pedals; ++n) {
      auto session =
          std::make_unique<UpdateSession>(*backend.driver, timerService, observer, kProductionTimes);
      const auto device =
          static_cast<std::uint32_t>(n);  // pedal n + 1's ports are the (n + 1)-th of each list
      if (!session->StartDispatcher() || session->OpenPorts(device, device) != PortsOpened::kOpened ||
          !session->StartWorker()) {
        figures.problem = "pedal " + std::to_string(n + 1) + "'s run did not start";
      }
      sessions.push_back(std::move(session));
    }
    for (auto& session : sessions) {
      if (!session->WaitForEnd(kRunLimit)) {
        session->Abort();
      }
    }
    for (auto& session : sessions) {
      session->End();
    }
    figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.cpuMs = ProcessCpuMs() - cpuStart;
    for (std::size_t n = 0; n < sessions.size(); ++n) {
      if (figures.problem.empty() && sessions[n]->Outcome().kind != RunOutcome::Kind::kCompleted) {
        figures.problem = "pedal " + std::to_string(n + 1) + "'s update did not complete";
      }
    }
  }
  for (std::size_t n = 0; n < backend.pedals.size(); ++n) {
    const sim::PedalCounters counters = backend.pedals[n]->Model().Counters();
    figures.exchanges += counters.eraseRequests + counters.writeMessages;
    const sim::VerifyResult verified = backend.pedals[n]->Verify();
    if (figures.problem.empty() && !verified.ok) {
      figures.problem = "pedal " + std::to_string(n + 1) + ": " + verified.line;
    }
  }
  figures.allVerified = figures.problem.empty();
  return figures;
}

}  // namespace kv::bench
