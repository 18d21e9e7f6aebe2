// The input half of a driver, independent of the MIDI service below it:
// buffers lent by the caller, a byte stream parsed into SysEx messages that
// fill them, and every hand-back through the caller's callback.
//
// The service's reader thread calls Feed with whatever bytes arrived. Bytes
// from 0xF0 through 0xF7 go into the oldest lent buffer; it is handed back
// (done, with its bytes counted) at 0xF7 or when full, and a message that
// fills one buffer continues in the next one lent. Real-time bytes may sit
// inside a message and are skipped; channel and other messages are not kept.
// A message cut short by a new 0xF0 or another status byte goes back as an
// error report (kMimLongError) with what it had put in the buffer (none when
// earlier pieces filled their buffers and the cut falls on the boundary), so
// a buffer never hands back the start of one message joined to another, and
// every message handed back in pieces ends in a report, whole or cut. The
// caller lends that buffer again as after a message. Bytes that find no
// buffer lent, or arrive while input is stopped, are dropped.
//
// Hand-backs are made one at a time and never under the input's own lock, so
// the callback may lend the buffer again from inside itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

class LentBufferInput {
 public:
  // For the open input `handle`: every hand-back and notice reaches
  // `callback` with `instance`, as the platform's would. Stopped, nothing lent.
  LentBufferInput(MidiHandle handle, MidiInCallback callback, std::uintptr_t instance);
  LentBufferInput(const LentBufferInput&) = delete;
  LentBufferInput& operator=(const LentBufferInput&) = delete;

  // The header rules (header_rules.h) for the caller's buffers; Add lends
  // one, behind those lent before it. Any thread.
  MmResult Prepare(MidiHeader* header, std::uint32_t headerSize);
  MmResult Unprepare(MidiHeader* header, std::uint32_t headerSize);
  MmResult Add(MidiHeader* header, std::uint32_t headerSize);

  // From now on bytes fed fill the lent buffers; a second Start changes nothing.
  void Start();
  // Stops input; a partly filled buffer comes back with its bytes counted,
  // empty buffers stay lent.
  void Stop();
  // Stops input and hands back every lent buffer with no bytes.
  void Reset();

  // The bytes that arrived from the service, in order. Reader thread only.
  void Feed(const std::uint8_t* data, std::size_t length);
  // Bytes were lost between the last Feed and the next: a message still open
  // is cut there, as a new status byte would cut it (its buffer goes back as
  // an error report), so the bytes after the gap never complete it. Reader
  // thread only.
  void Break();

  // Plain notices to the callback (open, close).
  void Notify(std::uint32_t message);

 private:
  struct Ready {
    MidiHeader* header = nullptr;  // none: every byte was used
    std::uint32_t message = kMimLongData;
  };
  // Parses bytes until one buffer is ready to go back or all are used.
  Ready ParseLocked(const std::uint8_t* data, std::size_t length, std::size_t& used);
  void AppendLocked(std::uint8_t byte, MidiHeader*& handBack);
  MidiHeader* TakeFrontLocked();
  // Ends the message still open; the buffer to hand back as its cut, if any.
  MidiHeader* CutLocked();
  void HandBack(MidiHeader* header, std::uint32_t message = kMimLongData);

  const MidiHandle handle_;
  const MidiInCallback callback_;
  const std::uintptr_t instance_;

  std::mutex deliveryMutex_;  // one hand-back at a time; taken before mutex_
  std::mutex mutex_;
  std::deque<MidiHeader*> lent_;
  bool started_ = false;
  bool inSysEx_ = false;
  bool continued_ = false;  // the open message's earlier pieces went back as data
  std::chrono::steady_clock::time_point startTime_;
};

}  // namespace kv::midi
