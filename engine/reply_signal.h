// Where the dispatcher, the dialog and the worker meet: a status, the model
// of the last identity reply and an auto-reset event. Writers store the
// fields before they set the event; the worker reads them only after a wait
// has returned.
//
// Replies carry no address or sequence number, so the dispatcher also
// numbers every answer it records (Record): the worker tells answers apart
// by that number, never by the event alone (see engine/answer_window.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/protocol_words.h"

namespace kv {

// One look at the answers recorded so far.
struct AnswerSnapshot {
  std::uint32_t count = 0;  // answers recorded since the signal was made
  std::int32_t status = 0;  // the status of answer number `count`
  bool aborted = false;     // the event was set after the abort code was stored
};

class ReplySignal {
 public:
  std::atomic<std::int32_t> status{0};
  // No identity reply yet: a value outside the accepted models.
  std::atomic<std::uint8_t> detectedModel{0x00};

  // Set after storing the abort code latches the abort until Reset.
  void Set();
  // Unsignalled, and the device counts as present again.
  void Reset();
  // True only when the event was signalled within `milliseconds`; consumes it.
  // False at once while the device has gone: the wait ends as its time-out
  // would, without waiting for it.
  bool Wait(std::uint32_t milliseconds);
  // True when signalled; false when the device has gone, which is the one
  // other way this wait ends.
  bool WaitForever();

  // The pedal's MIDI device has gone from the system: nothing it sends can
  // arrive any more. Wakes every wait; holds until Reset.
  void SetDeviceGone();
  bool DeviceGone();

  // The dispatcher's way to record one answer of the pedal: stores `code` as
  // the status, numbers the answer and sets the event, all under one lock so
  // that a snapshot never pairs a status with another answer's number.
  void Record(std::int32_t code);
  std::uint32_t AnswerCount() const;
  // Waits until an answer numbered above `after` is recorded, the event is
  // set with the abort code, or `deadline` passes (time_point::max(): no
  // limit). Consumes a pending event. The snapshot says what it found.
  AnswerSnapshot WaitBeyond(std::uint32_t after, std::chrono::steady_clock::time_point deadline);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  bool aborted_ = false;
  std::uint32_t answers_ = 0;
  bool deviceGone_ = false;
};

}  // namespace kv
