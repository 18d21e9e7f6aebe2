// One update run's wiring, shared by the dialog hub, kv-update and kv-bench:
// the two ports, the engine over them, and the 1 ms timer whose callback runs
// the reply dispatcher. It opens the ports as Execute does (with its
// reports), starts the worker, abandons a run safely however late the
// pedal's replies come, and keeps how the run ended as a value.
//
// A caller that only wants an update run makes one call, Run. The dialog
// takes the steps one by one: its timer starts when it is initialised, its
// run when Execute is pressed, and its closing abandons the run.
//
// Threads: the owner calls everything from one thread (the UI thread in the
// dialog); the dispatcher runs on the timer's thread and the run on the
// worker's. Outcome and WaitForEnd may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/firmware_images.h"
#include "engine/protocol_times.h"
#include "engine/run_control.h"
#include "engine/run_outcome.h"
#include "engine/update_engine.h"
#include "engine/update_observer.h"
#include "midi/drivers/midi_driver.h"
#include "midi/dxm_timer.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "midi/timer_service.h"

namespace kv {

enum class PortsOpened { kOpened, kOutFailed, kInFailed };

// A position in a port list as the device number the ports open: no
// selection (-1) becomes 0xFFFFFFFF, a number no device has, so that opening
// fails with the report Execute gives.
constexpr std::uint32_t DeviceNumber(int listPosition) { return static_cast<std::uint32_t>(listPosition); }

class UpdateSession {
 public:
  // `driver`, `timers`, `observer` and `images` must outlive the session.
  UpdateSession(midi::MidiDriver& driver, midi::TimerService& timers, UpdateObserver& observer,
                const ProtocolTimes& times = kProductionTimes, const ImageSource& images = EmbeddedImages());
  // Ends the run as End does.
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // The whole run, on the caller's thread: the dispatcher started, the ports
  // opened as Execute opens them, the worker run to its end on a thread the
  // session joins, the ports closed. `control` is asked all along whether to
  // abandon the run. Returns how it ended: Failed with text 113 or 110 and
  // the driver's answer when a port did not open (reported as Execute
  // reports it), NotStarted when the timer or the worker's thread was
  // refused. Call once per session.
  RunOutcome Run(std::uint32_t outDevice, std::uint32_t inDevice, RunControl& control);

  // The steps one by one, for the dialog.

  // The 1 ms timer that runs the reply dispatcher. False when it did not start.
  bool StartDispatcher();

  // As Execute opens them: the output port closed and opened on `outDevice`,
  // the input port closed, pointed at `inDevice` and started. A port that
  // does not open is reported (log entry 0, then text 113 or 110) and ends
  // the attempt there; an output port already opened stays open. When the
  // driver said another program holds the device, the log's entry is
  // followed by a line that says so; the box is the same.
  PortsOpened OpenPorts(std::uint32_t outDevice, std::uint32_t inDevice);

  // Resets the reply signal and runs the update on a thread of its own.
  // With `keepAlive` the thread holds it until the run has ended and is never
  // joined (the dialog's way: the owner may go first, and the session is
  // then destroyed on the worker's thread); without, End joins it. False,
  // with nothing running, when no thread could be started.
  bool StartWorker(std::shared_ptr<void> keepAlive = nullptr);

  // Abandons the run: the reply signal aborted, so the worker ends at its
  // next wait without a report, then both ports closed. From then on the
  // dispatcher rests. Final: the session runs nothing afterwards.
  void Abort();

  // True once the run StartWorker began has ended, within `limit`.
  bool WaitForEnd(std::chrono::milliseconds limit);
  // How the latest run ended; kNotEnded while it goes on or before the first.
  RunOutcome Outcome() const;

  // Aborts a run still going on a thread the session joins, joins it, stops
  // the dispatcher and closes both ports.
  void End();

  // The session's engine and ports, alive as long as the session.
  UpdateEngine& Engine() { return engine_; }
  midi::CMidiOutPort& OutPort() { return outPort_; }
  midi::CMidiInPort& InPort() { return inPort_; }

  // The timer's callback: `context` is the session; runs the reply
  // dispatcher until the run is abandoned.
  static void DispatcherTick(std::uint32_t timerId, std::uint32_t message, std::uintptr_t context,
                             std::uintptr_t reserved1, std::uintptr_t reserved2);

 private:
  void Work(std::uint64_t run);

  UpdateObserver& observer_;
  midi::CMidiInPort inPort_;
  midi::CMidiOutPort outPort_;
  UpdateEngine engine_;
  std::atomic<bool> aborted_{false};

  // How the latest run ended; a run that ended after a newer one started
  // leaves it alone.
  mutable std::mutex outcomeMutex_;
  std::condition_variable outcomeChanged_;
  std::uint64_t run_ = 0;
  RunOutcome outcome_;
  std::thread worker_;  // joinable only for a run started without keepAlive

  // Declared last, destroyed first: no tick runs once the rest goes away.
  midi::CDxMTimer timer_;
};

}  // namespace kv
