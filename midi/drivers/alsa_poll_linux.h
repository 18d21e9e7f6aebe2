// Poll helpers for ALSA rawmidi streams, shared by the driver and the
// simulated pedal's ALSA link. Linux builds with ALSA only.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstddef>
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

}  // namespace kv::midi::alsa
