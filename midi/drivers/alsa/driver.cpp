#include "midi/drivers/alsa/driver.h"

#if defined(KV_HAVE_ALSA)

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "midi/drivers/alsa/poll.h"

namespace kv::midi {

namespace {

// Why a rawmidi device did not open. A device is busy when another program
// has that direction open, and the sequencer counts: a program that reads
// the pedal through it makes the kernel open the rawmidi input on its behalf.
MmResult OpenFailure(int error) { return error == -EBUSY ? kMmAllocated : kMmError; }

// A write that has made no progress for this long is given up: the device
// takes no bytes any more. The drain after it is bounded by the kernel.
constexpr auto kWriteStallLimit = std::chrono::seconds(5);

// The kernel's input buffer: room for the longest message either side
// composes (the kernel's default of 4,096 bytes overruns under a long
// message while the reader is late).
constexpr std::size_t kInputBufferBytes = 64 * 1024;

// An eventfd that ends a poll from another thread.
class WakeFd {
 public:
  WakeFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~WakeFd() {
    if (fd_ >= 0) close(fd_);
  }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
  }
  // Takes back every signal given so far.
  void Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t taken = read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

// The rawmidi devices of every card that have the stream asked for, listed
// as ALSA's own tools list them: a device whose subdevices carry no names of
// their own is one entry ("hw:C,D", which opens the first free subdevice);
// otherwise each subdevice is an entry ("hw:C,D,S"). One pass over the cards,
// one control device open per card.
std::vector<ListedPort> EnumeratePorts(snd_rawmidi_stream_t stream) {
  std::vector<ListedPort> found;
  snd_ctl_card_info_t* cardInfo = nullptr;
  snd_rawmidi_info_t* info = nullptr;
  if (snd_ctl_card_info_malloc(&cardInfo) < 0) return found;
  if (snd_rawmidi_info_malloc(&info) < 0) {
    snd_ctl_card_info_free(cardInfo);
    return found;
  }
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    const std::string cardName = "hw:" + std::to_string(card);
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open(&control, cardName.c_str(), 0) < 0) continue;
    if (snd_ctl_card_info(control, cardInfo) == 0) {
      const std::string productName = snd_ctl_card_info_get_name(cardInfo);
      int device = -1;
      while (snd_ctl_rawmidi_next_device(control, &device) == 0 && device >= 0) {
        const std::string deviceAddress = cardName + "," + std::to_string(device);
        snd_rawmidi_info_set_device(info, static_cast<unsigned>(device));
        snd_rawmidi_info_set_subdevice(info, 0);
        snd_rawmidi_info_set_stream(info, stream);
        if (snd_ctl_rawmidi_info(control, info) < 0) continue;  // not this direction
        const unsigned subdevices = snd_rawmidi_info_get_subdevices_count(info);
        if (subdevices <= 1 || snd_rawmidi_info_get_subdevice_name(info)[0] == '\0') {
          found.push_back(ListedPort{deviceAddress, PortNaming{productName, cardName, deviceAddress}});
          continue;
        }
        for (unsigned sub = 0; sub < subdevices; ++sub) {
          snd_rawmidi_info_set_subdevice(info, sub);
          if (sub > 0 && snd_ctl_rawmidi_info(control, info) < 0) continue;
          const std::string address = deviceAddress + "," + std::to_string(sub);
          found.push_back(ListedPort{address, PortNaming{productName, cardName, address}});
        }
      }
    }
    snd_ctl_close(control);
  }
  snd_rawmidi_info_free(info);
  snd_ctl_card_info_free(cardInfo);
  return found;
}

}  // namespace

// One open output subdevice. Messages are written on the sender's thread;
// Abort and Close end a write that is still waiting for room or for the
// device to take the bytes already written: those are dropped, and it fails.
class AlsaOutput final : public OutputStream {
 public:
  explicit AlsaOutput(snd_rawmidi_t* rawmidi) : rawmidi_(rawmidi) {}
  ~AlsaOutput() override { Close(); }
  AlsaOutput(const AlsaOutput&) = delete;
  AlsaOutput& operator=(const AlsaOutput&) = delete;

  bool Ready() const { return wake_.Valid(); }

  MmResult Send(const std::uint8_t* data, std::size_t length) override {
    std::lock_guard lock(sendMutex_);
    if (rawmidi_ == nullptr || closing_.load()) return kMmInvalidHandle;
    wake_.Clear();  // the flags below say whether it was meant for this send
    // An abort that came before the send began was meant for it: the port
    // resets only while a send of its is in progress.
    const MmResult result = aborting_.load() ? kMmError : Write(data, length);
    if (result != kMmNoError) snd_rawmidi_drop(rawmidi_);  // nothing half-sent goes out later
    aborting_.store(false);
    return result;
  }

  void Abort() override {
    aborting_.store(true);
    wake_.Signal();
  }

  void Close() override {
    closing_.store(true);
    wake_.Signal();
    std::lock_guard lock(sendMutex_);
    if (rawmidi_ != nullptr) snd_rawmidi_close(rawmidi_);
    rawmidi_ = nullptr;
  }

 private:
  bool Ending() const { return closing_.load() || aborting_.load(); }

  // Done means sent: the device has taken every byte.
  MmResult Write(const std::uint8_t* data, std::size_t length) {
    switch (alsa::WriteWhole(
        rawmidi_, wake_.Fd(), data, length, [this] { return Ending(); }, kWriteStallLimit)) {
      case alsa::DrainResult::kDrained:
        return kMmNoError;
      case alsa::DrainResult::kGone:
        return kMmNoDriver;
      case alsa::DrainResult::kFailed:
        break;
    }
    return kMmError;
  }

  snd_rawmidi_t* rawmidi_;
  WakeFd wake_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> aborting_{false};
  std::mutex sendMutex_;
};

// One open input subdevice with its reader thread. Bytes are read whether or
// not input runs, so nothing stale waits in the kernel for the next start.
class AlsaInput final : public InputStream {
 public:
  AlsaInput(snd_rawmidi_t* rawmidi, MidiHandle handle, MidiInCallback callback, std::uintptr_t instance,
            std::atomic<std::uint64_t>& overruns)
      : rawmidi_(rawmidi), input_(handle, callback, instance), overruns_(overruns) {}
  ~AlsaInput() override { Close(); }
  AlsaInput(const AlsaInput&) = delete;
  AlsaInput& operator=(const AlsaInput&) = delete;

  bool Begin() {
    if (!wake_.Valid()) return false;
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  LentBufferInput& Input() override { return input_; }

  void Close() override {
    stopping_.store(true);
    wake_.Signal();
    if (reader_.joinable()) reader_.join();
    if (rawmidi_ != nullptr) snd_rawmidi_close(rawmidi_);
    rawmidi_ = nullptr;
  }

 private:
  void Read() {
    std::vector<pollfd> fds = alsa::PollSet(rawmidi_, wake_.Fd());
    snd_rawmidi_status_t* status = nullptr;
    snd_rawmidi_status_alloca(&status);
    std::uint8_t bytes[4096];
    bool gapPending = false;
    while (!stopping_.load()) {
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (stopping_.load()) return;
      const unsigned short events = alsa::StreamEvents(rawmidi_, fds);
      if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
      if ((events & POLLIN) == 0) continue;
      const ssize_t count = snd_rawmidi_read(rawmidi_, bytes, sizeof bytes);
      // The kernel counts the bytes it dropped since the last look. It drops
      // what arrives while its buffer is full, so the gap follows the bytes
      // that were waiting: once a read has taken them all (it came back
      // short), a message still open there is cut, or the bytes after the
      // gap could complete it into one the pedal never sent.
      if (snd_rawmidi_status(rawmidi_, status) == 0) {
        const std::size_t xruns = snd_rawmidi_status_get_xruns(status);
        overruns_ += xruns;
        gapPending = gapPending || xruns > 0;
      }
      if (count > 0) {
        input_.Feed(bytes, static_cast<std::size_t>(count));
        if (gapPending && static_cast<std::size_t>(count) < sizeof bytes) {
          input_.Break();
          gapPending = false;
        }
      } else if (count != -EAGAIN && count != -EINTR && count != 0) {
        break;
      }
    }
    // Not asked to stop: the device has gone under the reader.
    if (!stopping_.load()) input_.Notify(kMimDeviceGone);
  }

  snd_rawmidi_t* rawmidi_;
  WakeFd wake_;
  LentBufferInput input_;
  std::atomic<std::uint64_t>& overruns_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

AlsaDriver::AlsaDriver() { snd_lib_error_set_handler(&alsa::SilentError); }

std::vector<ListedPort> AlsaDriver::ListPorts(bool output) {
  return EnumeratePorts(output ? SND_RAWMIDI_STREAM_OUTPUT : SND_RAWMIDI_STREAM_INPUT);
}

MmResult AlsaDriver::OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) {
  snd_rawmidi_t* rawmidi = nullptr;
  if (const int opened = snd_rawmidi_open(nullptr, &rawmidi, address.c_str(), SND_RAWMIDI_NONBLOCK);
      opened < 0) {
    return OpenFailure(opened);
  }
  auto output = std::make_shared<AlsaOutput>(rawmidi);
  if (!output->Ready()) return kMmNoMemory;
  stream = std::move(output);
  return kMmNoError;
}

MmResult AlsaDriver::OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                               std::uintptr_t instance, std::shared_ptr<InputStream>& stream) {
  snd_rawmidi_t* rawmidi = nullptr;
  if (const int opened = snd_rawmidi_open(&rawmidi, nullptr, address.c_str(), SND_RAWMIDI_NONBLOCK);
      opened < 0) {
    return OpenFailure(opened);
  }
  snd_rawmidi_params_t* params = nullptr;
  if (snd_rawmidi_params_malloc(&params) == 0) {
    if (snd_rawmidi_params_current(rawmidi, params) == 0 &&
        snd_rawmidi_params_set_buffer_size(rawmidi, params, kInputBufferBytes) == 0) {
      snd_rawmidi_params(rawmidi, params);  // else the default buffer serves
    }
    snd_rawmidi_params_free(params);
  }
  alsa::StartInput(rawmidi);
  auto input = std::make_shared<AlsaInput>(rawmidi, handle, callback, instance, overruns_);
  if (!input->Begin()) return kMmNoMemory;
  stream = std::move(input);
  return kMmNoError;
}

}  // namespace kv::midi

#endif  // KV_HAVE_ALSA
