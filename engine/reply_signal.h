// Where the dispatcher, the dialog and the worker meet: the pedal's answers,
// the model of the last identity reply, the abort and the device's leaving.
// Writers store the model before they record the answer that carries it; the
// worker reads it only after a wait has returned that answer.
//
// Replies carry no address or sequence number, so the dispatcher numbers
// every answer it records (Record): the worker tells answers apart by that
// number (see engine/answer_window.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kv {

// One look at the answers recorded so far.
struct AnswerSnapshot {
  std::uint32_t count = 0;  // answers recorded since the signal was made
  std::int32_t status = 0;  // the status of answer number `count`
  bool aborted = false;     // the run has been abandoned (Abort)
};

class ReplySignal {
 public:
  // Byte 6 of the pedal's last identity reply; 0x00, a value outside the
  // accepted models, until one comes. Written by the dispatcher before it
  // records the reply, read by the worker after its wait.
  std::atomic<std::uint8_t> detectedModel{0x00};

  // Abandons the run: every wait, present and to come, ends at once as
  // aborted until Reset; answers recorded afterwards do not hide it. Any thread.
  void Abort();
  // True from Abort until Reset. Any thread.
  bool Aborted() const;

  // For a new run: not aborted, and the device counts as present again. The
  // answers recorded so far keep their numbers. Call while nobody waits.
  void Reset();

  // The pedal's MIDI device has gone from the system: nothing it sends can
  // arrive any more. Wakes every wait, which then ends as its time-out would;
  // holds until Reset. Any thread.
  void SetDeviceGone();
  // True from SetDeviceGone until Reset. Any thread.
  bool DeviceGone() const;

  // The dispatcher's way to record one answer of the pedal: stores `code` as
  // the newest status and numbers the answer, under one lock so that a
  // snapshot never pairs a status with another answer's number; wakes every wait.
  void Record(std::int32_t code);
  // How many answers have been recorded since the signal was made. Any thread.
  std::uint32_t AnswerCount() const;
  // Waits until an answer numbered above `after` is recorded, the run is
  // aborted, the device has gone, or `deadline` passes (time_point::max(): no
  // limit). The snapshot says what it found; nothing is consumed. Any thread.
  AnswerSnapshot WaitBeyond(std::uint32_t after, std::chrono::steady_clock::time_point deadline);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::int32_t status_ = 0;  // the newest answer's
  std::uint32_t answers_ = 0;
  bool aborted_ = false;
  bool deviceGone_ = false;
};

}  // namespace kv
