// How an update run ended, as a value: what the command line's exit status
// and the benchmark's check are decided from, never a display text.
#pragma once

#include "midi/drivers/midi_driver.h"

namespace kv {

struct RunOutcome {
  enum class Kind {
    kNotEnded,    // no run, or the run is still going
    kCompleted,   // the pedal answered the finish request
    kFailed,      // ended by an error report: `textNumber` is its box's text (a port
                  // that did not open, too, for UpdateSession::Run, with `portResult`)
    kAborted,     // abandoned (the window closed, the operator interrupted) without a report
    kNotStarted,  // UpdateSession::Run only: no timer for the dispatcher, or no thread for the worker
  };
  Kind kind = Kind::kNotEnded;
  int textNumber = 0;
  // A port that did not open: what the driver answered, so that the caller
  // can say why beside the box's own text. kMmNoError otherwise.
  midi::MmResult portResult = midi::kMmNoError;

  static RunOutcome Completed() { return {Kind::kCompleted, 0}; }
  static RunOutcome Failed(int textNumber) { return {Kind::kFailed, textNumber}; }
  static RunOutcome PortFailed(int textNumber, midi::MmResult result) {
    return {Kind::kFailed, textNumber, result};
  }
  static RunOutcome Aborted() { return {Kind::kAborted, 0}; }
  static RunOutcome NotStarted() { return {Kind::kNotStarted, 0}; }
  // The port did not open because another program holds its device.
  bool PortBusy() const { return kind == Kind::kFailed && portResult == midi::kMmAllocated; }
  bool operator==(const RunOutcome&) const = default;
};

}  // namespace kv
