// The host's only path to the pedal: one MIDI output device, whole SysEx
// messages handed to the driver, each send returning once the driver is done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

// Between two tests of a sent header's done flag.
constexpr std::uint32_t kDoneFlagSleepMs = 1;

class CMidiOutPort {
 public:
  // Opens nothing yet; `driver` must outlive the port.
  explicit CMidiOutPort(MidiDriver& driver);
  // Closes the device if one is open; no send may still be in progress.
  ~CMidiOutPort();
  CMidiOutPort(const CMidiOutPort&) = delete;
  CMidiOutPort& operator=(const CMidiOutPort&) = delete;

  // Lists the output devices anew; an index below the count names one until
  // the next count.
  std::uint32_t GetDeviceCount();
  // Writes at most 40 characters, terminator included, into `buffer`; an
  // empty name when the driver cannot describe the device.
  void GetDeviceName(std::uint32_t index, char* buffer);

  int Open(std::uint32_t deviceIndex);  // 1 opened or already open on it, 0 failed
  // The driver's answer to the last Open that asked it: kMmNoError, or why
  // the device did not open (kMmAllocated: another program holds it). Open's
  // own result stays 1 or 0; this is for saying why.
  MmResult LastOpenResult() const;
  // 1 if a device was open, else 0. A send in progress on the device ends
  // (the device is reset first), so a sender waiting for a message the device
  // never takes is released; that send returns 0.
  int Close();
  // Blocks until the driver marks the message done. 1 sent, 0 not sent.
  // Safe from several threads at once: the messages go out one after the
  // other, each whole. The bytes must stay valid until it returns.
  int SendLong(const std::uint8_t* data, std::size_t length);

  // Whether a device is open now. Any thread.
  bool IsOpen() const;
  // The device last asked for by Open, opened or not. Any thread.
  std::uint32_t DeviceIndex() const;
  // True once a send found the open device gone from the system, until the
  // next Open of a device. Any thread.
  bool DeviceGone() const { return deviceGone_.load(); }

 private:
  int CloseLocked();

  MidiDriver& driver_;
  // `handle` and `deviceIndex` change on the UI thread while senders on other
  // threads read them; sendMutex_ keeps two senders' messages apart. Close
  // never takes sendMutex_, so it does not wait for a send in progress: it
  // resets the device and leaves the closing to that sender.
  mutable std::mutex stateMutex_;
  MidiHandle handle = 0;
  std::uint32_t deviceIndex = 0;
  MmResult lastOpenResult_ = kMmNoError;
  // The device a send is using, and a close owed because that send was still
  // in progress: the sender closes it once its message is done.
  MidiHandle sendingOn_ = 0;
  MidiHandle closeOwed_ = 0;
  bool sendCut_ = false;  // the device was reset under the send in progress
  std::mutex sendMutex_;
  std::atomic<bool> deviceGone_{false};
};

}  // namespace kv::midi
