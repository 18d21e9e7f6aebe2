#include "engine/update_session.h"

#include <system_error>
#include <utility>

#include "engine/diagnostic_log.h"
#include "engine/give_way_rule.h"
#include "engine/text_numbers.h"
#include "engine/update_worker.h"

namespace kv {

UpdateSession::UpdateSession(midi::MidiDriver& driver, midi::TimerService& timers, UpdateObserver& observer,
                             const ProtocolTimes& times, const ImageSource& images)
    : observer_(observer),
      inPort_(driver, &MayGiveWay),
      outPort_(driver),
      engine_(outPort_, inPort_, observer, times, images),
      timer_(timers) {}

namespace {

// How often Run looks at its control while the run goes on. An interrupt is
// taken at most this late; the run's end is seen at once.
constexpr auto kControlInterval = std::chrono::milliseconds(20);

}  // namespace

UpdateSession::~UpdateSession() { End(); }

RunOutcome UpdateSession::Run(std::uint32_t outDevice, std::uint32_t inDevice, RunControl& control) {
  if (!StartDispatcher()) {
    End();
    return RunOutcome::NotStarted();
  }
  switch (OpenPorts(outDevice, inDevice)) {
    case PortsOpened::kOutFailed: {
      const midi::MmResult why = outPort_.LastOpenResult();
      End();
      return RunOutcome::PortFailed(text::kCannotOpenOut, why);
    }
    case PortsOpened::kInFailed: {
      const midi::MmResult why = inPort_.LastStartResult();
      End();
      return RunOutcome::PortFailed(text::kCannotOpenIn, why);
    }
    case PortsOpened::kOpened:
      break;
  }
  control.RunStarting();
  if (!StartWorker()) {
    control.RunEnded();
    End();
    return RunOutcome::NotStarted();
  }
  bool abandoned = false;
  while (!WaitForEnd(kControlInterval)) {
    if (!abandoned && control.AbandonRequested()) {
      // As the dialog's closing does: the worker ends at its next wait
      // without a report; closing the ports ends a send the device never takes.
      Abort();
      abandoned = true;
    }
  }
  if (!abandoned) {
    control.RunEnded();
  }
  End();
  return Outcome();
}

bool UpdateSession::StartDispatcher() {
  return timer_.Start(kPollPeriodMs, &UpdateSession::DispatcherTick,
                      reinterpret_cast<std::uintptr_t>(this)) != 0;
}

void UpdateSession::DispatcherTick(std::uint32_t, std::uint32_t, std::uintptr_t context, std::uintptr_t,
                                   std::uintptr_t) {
  auto* session = reinterpret_cast<UpdateSession*>(context);
  // Once the run is abandoned both ports are closed, and all the dispatcher
  // could still do is act on replies queued from before, for a run that has
  // ended: it rests from then on. A reply it records meanwhile cannot hide
  // the abort, which holds until the next run.
  if (session->aborted_.load()) {
    return;
  }
  session->engine_.PollReplies();
}

PortsOpened UpdateSession::OpenPorts(std::uint32_t outDevice, std::uint32_t inDevice) {
  outPort_.Close();
  if (outPort_.Open(outDevice) != 1) {
    WriteLogEntry(log_entry::kMidiOutError);
    if (outPort_.LastOpenResult() == midi::kMmAllocated) {
      WriteLogReason(log_reason::kMidiOutBusy);
    }
    observer_.ShowError(text::kCannotOpenOut);
    return PortsOpened::kOutFailed;
  }
  inPort_.Close();
  inPort_.SetDeviceIndex(inDevice);
  if (inPort_.Start() != 1) {
    WriteLogEntry(log_entry::kMidiOutError);
    if (inPort_.LastStartResult() == midi::kMmAllocated) {
      WriteLogReason(log_reason::kMidiInBusy);
    }
    observer_.ShowError(text::kCannotOpenIn);
    return PortsOpened::kInFailed;
  }
  return PortsOpened::kOpened;
}

bool UpdateSession::StartWorker(std::shared_ptr<void> keepAlive) {
  if (worker_.joinable()) {
    worker_.join();  // an earlier run of ours; it has ended or ends now
  }
  std::uint64_t run = 0;
  {
    std::lock_guard<std::mutex> lock(outcomeMutex_);
    run = ++run_;
    outcome_ = RunOutcome{};
  }
  engine_.Signal().Reset();
  try {
    if (keepAlive) {
      // The thread's reference keeps whatever the worker reaches alive until
      // it has ended, however long after its owner that is.
      std::thread([this, run, owner = std::move(keepAlive)] { Work(run); }).detach();
    } else {
      worker_ = std::thread([this, run] { Work(run); });
    }
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void UpdateSession::Work(std::uint64_t run) {
  const RunOutcome outcome = CarryOutUpdate(engine_);
  {
    std::lock_guard<std::mutex> lock(outcomeMutex_);
    if (run != run_) {
      return;
    }
    outcome_ = outcome;
  }
  outcomeChanged_.notify_all();
}

void UpdateSession::Abort() {
  // The abort is in place before the ports close: a send that the close ends
  // is then taken for the abort it is, not reported as a port error.
  aborted_.store(true);
  engine_.Signal().Abort();
  outPort_.Close();
  inPort_.Close();
}

bool UpdateSession::WaitForEnd(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(outcomeMutex_);
  return outcomeChanged_.wait_for(lock, limit,
                                  [this] { return outcome_.kind != RunOutcome::Kind::kNotEnded; });
}

RunOutcome UpdateSession::Outcome() const {
  std::lock_guard<std::mutex> lock(outcomeMutex_);
  return outcome_;
}

void UpdateSession::End() {
  if (worker_.joinable()) {
    if (Outcome().kind == RunOutcome::Kind::kNotEnded) {
      Abort();
    }
    worker_.join();
  }
  timer_.Stop();
  outPort_.Close();
  inPort_.Close();
}

}  // namespace kv
