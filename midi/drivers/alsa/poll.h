// Poll helpers for ALSA rawmidi streams, shared by the driver and the
// simulated pedal's ALSA link: one poll set, one write, one drain wait.
// Linux builds with ALSA only.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::midi::alsa {

// Keeps libasound from printing its own errors: every failure is a result.
inline void SilentError(const char*, int, const char*, int, const char*, ...) {}

// The rawmidi stream's poll descriptors followed by `wakeFd`, the descriptor
// another thread signals to end a poll.
inline std::vector<pollfd> PollSet(snd_rawmidi_t* rawmidi, int wakeFd) {
  const int count = snd_rawmidi_poll_descriptors_count(rawmidi);
  std::vector<pollfd> fds(count > 0 ? static_cast<std::size_t>(count) + 1 : 1);
  if (count > 0) snd_rawmidi_poll_descriptors(rawmidi, fds.data(), static_cast<unsigned>(count));
  fds.back() = pollfd{wakeFd, POLLIN, 0};
  return fds;
}

// What the stream's own descriptors (all but the last) reported.
inline unsigned short StreamEvents(snd_rawmidi_t* rawmidi, std::vector<pollfd>& fds) {
  unsigned short events = 0;
  if (fds.size() > 1) {
    snd_rawmidi_poll_descriptors_revents(rawmidi, fds.data(), static_cast<unsigned>(fds.size() - 1), &events);
  }
  return events;
}

// The kernel starts an input on its first read or poll; until then what the
// device sends is dropped (a USB device's own side drops it before it
// reaches the buffer). Started at once on opening, nothing is lost before
// the reader's first poll.
inline void StartInput(snd_rawmidi_t* rawmidi) {
  std::uint8_t none = 0;
  [[maybe_unused]] const ssize_t started = snd_rawmidi_read(rawmidi, &none, 0);
}

// An error of the stream that says its device has left the system.
inline bool DeviceGoneError(long error) {
  return error == -ENODEV || error == -EBADFD || error == -ENXIO || error == -EIO;
}

enum class DrainResult {
  kDrained,  // the device has taken every byte
  kGone,     // the device has left the system
  kFailed,   // no progress for `stallLimit`, the stream could not be read, or `ending` said so
};

// Waits until the device has taken every byte written to `rawmidi` (the
// output's room is the whole buffer again), looking every millisecond, and
// wakes early when `wakeFd` is signalled and `ending()` is then true.
//
// Watched here rather than in the library's drain, which cannot be ended
// from another thread, may wait for seconds on a device that takes nothing,
// and, on a device whose kernel driver has no drain of its own (the USB
// device side's MIDI function), sleeps some 50 ms after every message.
template <class Ending>
DrainResult AwaitDrained(snd_rawmidi_t* rawmidi, int wakeFd, Ending ending,
                         std::chrono::steady_clock::duration stallLimit) {
  constexpr int kDrainPollMs = 1;  // a message takes about a second at the wire's speed
  snd_rawmidi_params_t* params = nullptr;
  snd_rawmidi_status_t* status = nullptr;
  snd_rawmidi_params_alloca(&params);
  snd_rawmidi_status_alloca(&status);
  if (const int looked = snd_rawmidi_params_current(rawmidi, params); looked < 0) {
    return DeviceGoneError(looked) ? DrainResult::kGone : DrainResult::kFailed;
  }
  const std::size_t whole = snd_rawmidi_params_get_buffer_size(params);
  pollfd wake{wakeFd, POLLIN, 0};
  auto lastProgress = std::chrono::steady_clock::now();
  std::size_t lastAvail = 0;
  for (;;) {
    if (ending()) return DrainResult::kFailed;
    if (const int looked = snd_rawmidi_status(rawmidi, status); looked < 0) {
      return DeviceGoneError(looked) ? DrainResult::kGone : DrainResult::kFailed;
    }
    const std::size_t avail = snd_rawmidi_status_get_avail(status);
    if (avail >= whole) return DrainResult::kDrained;
    const auto now = std::chrono::steady_clock::now();
    if (avail != lastAvail) {
      lastAvail = avail;
      lastProgress = now;
    } else if (now - lastProgress > stallLimit) {
      return DrainResult::kFailed;
    }
    // Only the wake descriptor: the stream's own says "room", not "empty".
    poll(&wake, 1, kDrainPollMs);
  }
}

// Writes all of `data` to `rawmidi`, waiting out a full buffer in slices of
// the poll, then waits until the device has taken every byte (AwaitDrained).
// Ends early when `wakeFd` is signalled and `ending()` is then true; no
// progress for `stallLimit` fails.
template <class Ending>
DrainResult WriteWhole(snd_rawmidi_t* rawmidi, int wakeFd, const std::uint8_t* data, std::size_t length,
                       Ending ending, std::chrono::steady_clock::duration stallLimit) {
  constexpr int kPollSliceMs = 100;
  std::vector<pollfd> fds = PollSet(rawmidi, wakeFd);
  std::size_t sent = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (sent < length) {
    if (ending()) return DrainResult::kFailed;
    const ssize_t written = snd_rawmidi_write(rawmidi, data + sent, length - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    if (written != -EAGAIN && written != -EINTR && written != 0) {
      return DeviceGoneError(written) ? DrainResult::kGone : DrainResult::kFailed;
    }
    if (std::chrono::steady_clock::now() - lastProgress > stallLimit) return DrainResult::kFailed;
    poll(fds.data(), fds.size(), kPollSliceMs);
    if ((StreamEvents(rawmidi, fds) & (POLLERR | POLLHUP | POLLNVAL)) != 0) return DrainResult::kGone;
  }
  return AwaitDrained(rawmidi, wakeFd, ending, stallLimit);
}

}  // namespace kv::midi::alsa
