/*
 * Opens an ALSA rawmidi device both ways in nonblocking mode and wraps it as the simulated pedal's
 * link. Send writes whole messages under sendMutex_, Receive polls the input together with an
 * eventfd, and Cancel sets a flag and writes that eventfd so a blocked wait wakes. alive_ drops to
 * false when either direction finds the device gone; cancelled_ stops both directions for good.
 */
#include "sim/alsa_pedal_link_linux.h"

#if defined(KV_HAVE_ALSA)

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "midi/drivers/alsa/poll.h"

namespace kv::sim {

namespace {

// Room for the longest message the updater sends, many times over.
constexpr std::size_t kInputBufferBytes = 64 * 1024;
// The stall limit handed to WriteWhole; a device that takes nothing for this long makes Send
// return false.
constexpr auto kWriteStallLimit = std::chrono::seconds(5);

}  // namespace

std::unique_ptr<AlsaPedalLink> AlsaPedalLink::Open(const std::string& device, std::string& error) {
  snd_lib_error_set_handler(&midi::alsa::SilentError);
  snd_rawmidi_t* in = nullptr;
  snd_rawmidi_t* out = nullptr;
  if (const int opened = snd_rawmidi_open(&in, &out, device.c_str(), SND_RAWMIDI_NONBLOCK); opened < 0) {
    error = "cannot open the ALSA rawmidi device '" + device + "': " + snd_strerror(opened);
    return nullptr;
  }
  snd_rawmidi_params_t* params = nullptr;
  // Enlarging the input buffer is best effort: any failure leaves the default size and the open
  // still succeeds.
  if (snd_rawmidi_params_malloc(&params) == 0) {
    if (snd_rawmidi_params_current(in, params) == 0 &&
        snd_rawmidi_params_set_buffer_size(in, params, kInputBufferBytes) == 0) {
      snd_rawmidi_params(in, params);
    }
    snd_rawmidi_params_free(params);
  }
  // What the host sends before the receiving thread first polls counts too.
  midi::alsa::StartInput(in);
  // Nonblocking, so Cancel's write never blocks; on failure both streams opened above are closed
  // before returning null.
  const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    snd_rawmidi_close(in);
    snd_rawmidi_close(out);
    error = "no event descriptor";
    return nullptr;
  }
  return std::unique_ptr<AlsaPedalLink>(new AlsaPedalLink(in, out, wakeFd));
}

AlsaPedalLink::AlsaPedalLink(snd_rawmidi_t* in, snd_rawmidi_t* out, int wakeFd)
    : in_(in), out_(out), wakeFd_(wakeFd) {}

AlsaPedalLink::~AlsaPedalLink() {
  // Cancel first releases a Send waiting in WriteWhole, so taking sendMutex_ then waits only for
  // that Send to return before the handles close.
  Cancel();
  std::lock_guard lock(sendMutex_);
  snd_rawmidi_close(in_);
  snd_rawmidi_close(out_);
  close(wakeFd_);
}

void AlsaPedalLink::Cancel() {
  cancelled_.store(true);
  const std::uint64_t one = 1;
  // The eventfd only needs to become readable to wake a poll; a failed write is ignored.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

bool AlsaPedalLink::Send(const std::uint8_t* data, std::size_t length) {
  std::lock_guard lock(sendMutex_);
  // Sent means taken by the device, as the updater's driver waits for it;
  // never the library's drain, which on a USB device's own side sleeps some
  // 50 ms after every answer.
  const midi::alsa::DrainResult sent = midi::alsa::WriteWhole(
      out_, wakeFd_, data, length, [this] { return cancelled_.load() || !alive_.load(); }, kWriteStallLimit);
  // A vanished device marks the link dead for Receive and for later Sends too.
  if (sent == midi::alsa::DrainResult::kGone) alive_.store(false);
  return sent == midi::alsa::DrainResult::kDrained;
}

bool AlsaPedalLink::Receive(std::vector<std::uint8_t>& bytes) {
  std::vector<pollfd> fds = midi::alsa::PollSet(in_, wakeFd_);
  std::uint8_t buffer[4096];
  snd_rawmidi_status_t* status = nullptr;
  snd_rawmidi_status_alloca(&status);
  while (!cancelled_.load()) {
    // An interrupted poll goes round again; any other poll failure ends receiving.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // Checked again after poll, since Cancel's eventfd write is what wakes it.
    if (cancelled_.load()) return false;
    const unsigned short events = midi::alsa::StreamEvents(in_, fds);
    const ssize_t count = snd_rawmidi_read(in_, buffer, sizeof buffer);
    // Overruns are summed after every read, whether or not it returned bytes.
    if (snd_rawmidi_status(in_, status) == 0) overruns_ += snd_rawmidi_status_get_xruns(status);
    if (count > 0) {
      bytes.assign(buffer, buffer + count);
      return true;
    }
    // Only a hard read error, or an error or hangup reported on the stream, ends the loop; -EAGAIN
    // or an empty read waits again.
    if ((count != -EAGAIN && count != -EINTR && count != 0) ||
        (events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      break;
    }
  }
  // Ending without a cancel means the device failed, so the link is marked dead; after Cancel,
  // Alive stays true.
  if (!cancelled_.load()) alive_.store(false);
  return false;
}

}  // namespace kv::sim

#endif  // KV_HAVE_ALSA
