// What the pedal sends: one MIDI input device, one lent 8,192-byte buffer,
// and a first-in, first-out queue of the buffers the driver handed back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

constexpr std::uint32_t kInputBufferSize = 8192;
// A working pedal has one answer outstanding at a time, plus the odd request
// of its own; a device that sends without pause is held here, so it can take
// at most this many buffers' worth of memory.
constexpr std::size_t kMaxQueuedMessages = 1024;

// Whether a queued entry may give way to a newer one. The port knows no
// message's meaning; its owner does, and tells it which entries matter less
// (a device's requests, say, against its answers).
using GiveWayRule = bool (*)(const std::uint8_t* data, std::uint32_t length);
// Entries that may give way hold at most this many places: each may cost the
// dispatcher an answer sent, and an entry that may not give way (an answer
// the worker waits for) waits behind them. More of them make the oldest go.
constexpr std::size_t kMaxQueuedGivingWay = 32;

// One handed-back buffer: normally one whole SysEx message, a piece of one
// when the message was longer than the buffer.
struct SysExEntry {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t length = 0;  // 1 to kInputBufferSize
  std::unique_ptr<SysExEntry> next;
  bool mayGiveWay = false;  // the owner's rule said so when it arrived
};

// The oldest entry as GetFirstMessage shows it; data is null when the queue is empty.
struct SysExView {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  explicit operator bool() const { return data != nullptr; }
};

class CMidiInPort {
 public:
  // Without a rule, a full queue drops its oldest entry but the head to make
  // room (see Append in the source).
  explicit CMidiInPort(MidiDriver& driver, GiveWayRule mayGiveWay = nullptr);
  // Closes the device and frees what the driver has handed back; a buffer
  // the driver still holds is let go rather than freed under it.
  ~CMidiInPort();
  CMidiInPort(const CMidiInPort&) = delete;
  CMidiInPort& operator=(const CMidiInPort&) = delete;

  // Lists the input devices anew; an index below the count names one until
  // the next count.
  std::uint32_t GetDeviceCount();
  // At most 40 characters; an empty name when the driver cannot describe it.
  void GetDeviceName(std::uint32_t index, char* buffer);

  // Opens the device set by SetDeviceIndex, lends it the buffer and starts
  // it: 1 started or already started, 0 failed. Owner's thread.
  int Start();
  // The driver's answer to the last Start that asked it: kMmNoError, or the
  // failure of the step that ended it (kMmAllocated at the open: another
  // program holds the device). Start's own result stays 1 or 0. Owner's thread.
  MmResult LastStartResult() const { return lastStartResult_; }
  // Stops the started device, takes its buffer back and closes it. 0 if the
  // port never opened a device, else 1; the queue stays. Owner's thread.
  int Close();

  // One appender (the driver's callback thread) and one remover (the
  // dispatcher) may use the queue at the same time.
  SysExView GetFirstMessage() const;  // valid until that entry is removed
  void RemoveFirstMessage();          // the remover's side; nothing when the queue is empty
  // Entries queued now, and entries dropped because the queue was full.
  std::size_t QueuedCount() const;
  std::uint64_t DroppedCount() const;

  // The device the next Start opens, and the one last set. Owner's thread.
  void SetDeviceIndex(std::uint32_t index);
  std::uint32_t DeviceIndex() const;
  // Whether a device is started now. Any thread.
  bool IsStarted() const;
  // True once the driver told that the started device has gone from the
  // system, until the next Start. Any thread.
  bool DeviceGone() const { return deviceGone_.load(); }

  // What the port gives the driver at open, with the port as `instance`;
  // runs on the driver's thread.
  static void InputCallback(MidiHandle handle, std::uint32_t message, std::uintptr_t instance,
                            std::uintptr_t param1, std::uintptr_t param2);

 private:
  // A receive buffer the driver may still hold, with the device it is lent to.
  struct Stranded {
    MidiHandle device = 0;
    std::unique_ptr<MidiHeader> header;
    std::unique_ptr<std::uint8_t[]> buffer;
  };

  void OnLongData(MidiHandle device, MidiHeader* header);
  void OnLongError(MidiHandle device, MidiHeader* header);
  void Rearm(MidiHandle device, MidiHeader* header);
  void Append(std::unique_ptr<SysExEntry> entry);
  // With the queue lock held: unlinks the oldest entry after the head (only
  // among those that may give way, with `givingWayOnly`); null when none.
  std::unique_ptr<SysExEntry> UnlinkAfterHead(bool givingWayOnly);
  // Gives up the open device and the receive buffer after a failed Start.
  void AbandonStart(bool prepared, bool lent);
  void FreeOrPark(bool handedBack);
  void ReleaseStranded();

  MidiDriver& driver_;
  const GiveWayRule mayGiveWay_;
  MidiHandle handle = 0;
  std::unique_ptr<MidiHeader> header;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t deviceIndex = 0;
  std::atomic<std::uint32_t> started{0};
  std::atomic<bool> deviceGone_{false};
  bool everOpened_ = false;
  MmResult lastStartResult_ = kMmNoError;
  // Buffers the driver did not hand back (a failed stop, reset or unprepare):
  // never freed under it. Destruction asks once more and, if the driver still
  // holds one, lets that memory go rather than free it.
  std::vector<Stranded> stranded_;

  mutable std::mutex queueMutex_;
  std::unique_ptr<SysExEntry> queueHead;
  SysExEntry* queueTail_ = nullptr;
  std::size_t queued_ = 0;
  std::size_t givingWay_ = 0;  // queued entries that may give way
  std::uint64_t dropped_ = 0;
};

}  // namespace kv::midi
