#include "midi/drivers/jack/midi_client.h"

#if defined(KV_HAVE_JACK)

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kv::midi {

namespace {

// A message that no process cycle has taken after this long is given up:
// the server is not running our cycles any more.
constexpr auto kCycleWaitLimit = std::chrono::seconds(5);
constexpr auto kSendWaitSlice = std::chrono::milliseconds(50);
// A connection is taken into the graph at a cycle's start: a fraction of a
// period at the sizes used.
constexpr auto kConnectionWaitSlice = std::chrono::milliseconds(1);
constexpr int kOpenAttempts = 3;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(20);

void SilentJackMessage(const char*) {}

// Clients of this process that have lost their server and are not closed yet.
std::atomic<int>& LostClients() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace

jack_client_t* OpenJackClient(const std::string& name, bool exactName) {
  SilenceJack();
  const jack_options_t options =
      exactName ? static_cast<jack_options_t>(JackNoStartServer | JackUseExactName) : JackNoStartServer;
  // A busy server sometimes fails a request ("communication error"); that
  // is worth another try, a missing server is not.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (LostClients().load() > 0) return nullptr;
    jack_status_t status{};
    if (jack_client_t* client = jack_client_open(name.c_str(), options, &status)) return client;
    if ((status & JackServerError) == 0) return nullptr;
    std::this_thread::sleep_for(kOpenRetryPause);
  }
  return nullptr;
}

void SilenceJack() {
  jack_set_error_function(&SilentJackMessage);
  jack_set_info_function(&SilentJackMessage);
}

struct JackMidiClientCallbacks {
  static int Process(jack_nframes_t frames, void* self) {
    static_cast<JackMidiClient*>(self)->Process(frames);
    return 0;
  }
  static void Shutdown(jack_status_t, const char*, void* self) {
    static_cast<JackMidiClient*>(self)->Shutdown();
  }
  // A client that ends takes its ports with it; each port that leaves is
  // told on its own, and so is the client after them.
  static void PortRegistration(jack_port_id_t, int registered, void* self) {
    if (registered == 0) static_cast<JackMidiClient*>(self)->CheckPeer();
  }
  static void ClientRegistration(const char*, int registered, void* self) {
    if (registered == 0) static_cast<JackMidiClient*>(self)->CheckPeer();
  }
};

std::unique_ptr<JackMidiClient> JackMidiClient::Open(const JackClientOptions& options) {
  // A server that runs without real-time scheduling on a busy machine may
  // not get to the first cycle of a new client within the time it allows
  // itself for that: the activation fails although nothing is wrong, and a
  // fresh client is worth another try, as a request the server failed is.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool activationFailed = false;
    std::unique_ptr<JackMidiClient> client = OpenOnce(options, activationFailed);
    if (client || !activationFailed) return client;
    std::this_thread::sleep_for(kOpenRetryPause);
  }
  return nullptr;
}

std::unique_ptr<JackMidiClient> JackMidiClient::OpenOnce(const JackClientOptions& options,
                                                         bool& activationFailed) {
  std::unique_ptr<JackMidiClient> self(new JackMidiClient());
  self->client_ = OpenJackClient(options.clientName, options.exactName);
  if (self->client_ == nullptr) return nullptr;
  if (!options.outPortName.empty()) {
    const std::size_t cycleBytes = jack_port_type_get_buffer_size(self->client_, JACK_DEFAULT_MIDI_TYPE);
    self->outBytes_ = std::make_unique<std::uint8_t[]>(std::max(kJackMaxMessageBytes, cycleBytes));
  }
  if (!options.inPortName.empty()) self->inRing_ = std::make_unique<SpscRecordRing>(options.inputRingBytes);
  jack_set_process_callback(self->client_, &JackMidiClientCallbacks::Process, self.get());
  jack_on_info_shutdown(self->client_, &JackMidiClientCallbacks::Shutdown, self.get());
  jack_set_port_registration_callback(self->client_, &JackMidiClientCallbacks::PortRegistration, self.get());
  jack_set_client_registration_callback(self->client_, &JackMidiClientCallbacks::ClientRegistration,
                                        self.get());
  if (jack_activate(self->client_) != 0) {
    activationFailed = true;
    return nullptr;
  }

  // The ports come after the activation: another client that finds them can
  // connect to them at once, which it could not while this one was inactive.
  const auto midiPort = [&](const std::string& name, unsigned long flags) {
    return jack_port_register(self->client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
  };
  if (!options.outPortName.empty()) {
    self->outPort_ = midiPort(options.outPortName, JackPortIsOutput);
    if (self->outPort_ == nullptr) return nullptr;
    self->cycleOutPort_.store(self->outPort_, std::memory_order_release);
  }
  if (!options.inPortName.empty()) {
    self->inPort_ = midiPort(options.inPortName, JackPortIsInput);
    if (self->inPort_ == nullptr) return nullptr;
    self->cycleInPort_.store(self->inPort_, std::memory_order_release);
  }
  if (!options.prettyName.empty()) {
    for (jack_port_t* port : {self->outPort_, self->inPort_}) {
      if (port == nullptr) continue;
      if (jack_set_property(self->client_, jack_port_uuid(port), JACK_METADATA_PRETTY_NAME,
                            options.prettyName.c_str(), nullptr) == 0) {
        self->prettyNamesSet_ = true;
      }
    }
  }
  return self;
}

bool JackMidiClient::ServerAnswers() {
  if (!alive_.load()) return false;
  char* uuid = jack_get_uuid_for_client_name(client_, jack_get_client_name(client_));
  if (uuid == nullptr) {
    Shutdown();
    return false;
  }
  jack_free(uuid);
  return true;
}

void JackMidiClient::AbortSend() {
  abortSend_.store(true);
  outSignal_.release();
}

bool JackMidiClient::ClientNameTaken(const std::string& name) {
  char* uuid = jack_get_uuid_for_client_name(client_, name.c_str());
  if (uuid == nullptr) return false;
  jack_free(uuid);
  return true;
}

void JackMidiClient::Cancel() {
  closing_.store(true);
  outSignal_.release();
  SignalInput();
}

JackMidiClient::~JackMidiClient() {
  if (client_ == nullptr) return;
  // Our own ports leaving as the client closes are no departure of the peer.
  closing_.store(true);
  // After the server has gone only closing is safe: the client's link to the
  // server is already torn down.
  if (alive_.load()) {
    if (prettyNamesSet_) {
      for (jack_port_t* port : {outPort_, inPort_}) {
        if (port != nullptr) jack_remove_properties(client_, jack_port_uuid(port));
      }
    }
    jack_deactivate(client_);
  }
  jack_client_close(client_);
  // No notice comes after the close; one that came during it is counted too.
  if (lostCounted_.load()) LostClients().fetch_sub(1);
}

std::string JackMidiClient::OutPortName() const {
  return outPort_ != nullptr ? jack_port_name(outPort_) : std::string();
}

std::string JackMidiClient::InPortName() const {
  return inPort_ != nullptr ? jack_port_name(inPort_) : std::string();
}

bool JackMidiClient::ConnectOutputTo(const std::string& port) {
  return outPort_ != nullptr && Connect(jack_port_name(outPort_), port, port);
}

bool JackMidiClient::ConnectInputFrom(const std::string& port) {
  return inPort_ != nullptr && Connect(port, jack_port_name(inPort_), port);
}

bool JackMidiClient::Connect(const std::string& from, const std::string& to, const std::string& peer) {
  // Watched before the connection exists: a peer that leaves right after
  // it is made is told by a notice that finds the name in place. One that
  // left before fails the connection itself.
  {
    std::lock_guard lock(peerMutex_);
    peerName_ = peer;
  }
  return jack_connect(client_, from.c_str(), to.c_str()) == 0;
}

void JackMidiClient::CheckPeer() {
  // On JACK's notification thread: looking a name up in the server's port
  // table asks the server nothing, so it cannot wait on the server while
  // the server waits for this notice to be taken.
  if (closing_.load() || peerGone_.load()) return;
  {
    std::lock_guard lock(peerMutex_);
    if (peerName_.empty() || jack_port_by_name(client_, peerName_.c_str()) != nullptr) return;
  }
  peerGone_.store(true);
  outSignal_.release();
  SignalInput();
}

MmResult JackMidiClient::Send(const std::uint8_t* data, std::size_t length) {
  std::lock_guard lock(sendMutex_);
  // An abort that came before the send began was meant for it (the port
  // resets only while a send of its is in progress); one that came too late
  // to stop it has nothing left to end.
  const MmResult result = SendLocked(data, length);
  abortSend_.store(false);
  return result;
}

MmResult JackMidiClient::SendLocked(const std::uint8_t* data, std::size_t length) {
  if (outPort_ == nullptr || closing_.load()) return kMmInvalidHandle;
  if (!alive_.load() || peerGone_.load()) return kMmNoDriver;
  if (data == nullptr || length == 0) return kMmInvalidParam;
  // A cycle's buffer holds the event and the buffer's own bookkeeping; a
  // message that cannot fit one never leaves, so it fails here, loudly.
  const std::size_t cycleBytes = jack_port_type_get_buffer_size(client_, JACK_DEFAULT_MIDI_TYPE);
  if (length > kJackMaxMessageBytes || length >= cycleBytes) return kMmInvalidParam;
  const auto deadline = std::chrono::steady_clock::now() + kCycleWaitLimit;
  if (const MmResult connected = AwaitConnection(deadline); connected != kMmNoError) return connected;

  std::memcpy(outBytes_.get(), data, length);
  outLength_ = length;
  outState_.store(kPending, std::memory_order_release);
  for (;;) {
    const int state = outState_.load(std::memory_order_acquire);
    if (state == kSent || state == kFailed) {
      outState_.store(kIdle, std::memory_order_relaxed);
      return state == kSent ? kMmNoError : kMmError;
    }
    const bool gone = !alive_.load() || peerGone_.load();
    if (state == kPending &&
        (gone || closing_.load() || abortSend_.load() || std::chrono::steady_clock::now() > deadline)) {
      int expected = kPending;
      if (outState_.compare_exchange_strong(expected, kIdle)) return gone ? kMmNoDriver : kMmError;
      continue;  // a cycle took it just now; it finishes within that cycle
    }
    [[maybe_unused]] const bool signalled = outSignal_.try_acquire_for(kSendWaitSlice);
  }
}

MmResult JackMidiClient::AwaitConnection(std::chrono::steady_clock::time_point deadline) {
  // The server takes a connection into the graph the cycles run (and that
  // jack_port_connected reads) only as a later cycle begins, and a server
  // without real-time scheduling on a busy machine can be late to that
  // cycle: a connection just made is not seen at once, and a message written
  // before it is would go nowhere. So a send
  // waits for the connection it made until it is first seen, for as long as
  // it would wait for a cycle to take the message.
  while (jack_port_connected(outPort_) == 0) {
    // With nothing connected the bytes would go nowhere: that is no send.
    // The peer's connections end just before its ports do, so this may be
    // the first sign of a peer leaving; its notice follows.
    if (!alive_.load() || peerGone_.load()) return kMmNoDriver;
    // A connection seen once and ended since (by anyone, the port staying)
    // is not coming back by waiting.
    if (connectionSeen_.load() || closing_.load() || abortSend_.load() ||
        std::chrono::steady_clock::now() > deadline) {
      return kMmError;
    }
    [[maybe_unused]] const bool signalled = outSignal_.try_acquire_for(kConnectionWaitSlice);
  }
  connectionSeen_.store(true);
  return kMmNoError;
}

bool JackMidiClient::Receive(std::vector<std::uint8_t>& event, bool* gapBefore) {
  if (inRing_ == nullptr) return false;
  for (;;) {
    const std::uint32_t seen = inSignal_.load(std::memory_order_acquire);
    if (wakeRequested_.exchange(false)) return false;
    bool gap = false;
    if (inRing_->Read(event, gap)) {
      if (gapBefore != nullptr) *gapBefore = gap;
      return true;
    }
    if (!alive_.load() || closing_.load() || peerGone_.load()) return false;
    inSignal_.wait(seen, std::memory_order_acquire);
  }
}

void JackMidiClient::Wake() {
  wakeRequested_.store(true);
  SignalInput();
}

void JackMidiClient::SignalInput() {
  inSignal_.fetch_add(1, std::memory_order_release);
  inSignal_.notify_all();
}

void JackMidiClient::Process(std::uint32_t frames) {
  if (jack_port_t* outPort = cycleOutPort_.load(std::memory_order_acquire)) {
    void* buffer = jack_port_get_buffer(outPort, frames);
    jack_midi_clear_buffer(buffer);
    int expected = kPending;
    if (outState_.load(std::memory_order_acquire) == kPending &&
        outState_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
      const bool written = jack_midi_event_write(buffer, 0, outBytes_.get(), outLength_) == 0;
      outState_.store(written ? kSent : kFailed, std::memory_order_release);
      outSignal_.release();
    }
  }
  if (jack_port_t* inPort = cycleInPort_.load(std::memory_order_acquire)) {
    void* buffer = jack_port_get_buffer(inPort, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    bool any = false;
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      if (inRing_->Write(event.buffer, event.size)) {
        any = true;
      } else {
        dropped_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    if (any) SignalInput();
  }
}

void JackMidiClient::Shutdown() {
  // The server has gone or has thrown the client out: a sender waiting for a
  // cycle and a reader waiting for events must both return.
  alive_.store(false);
  if (!lostCounted_.exchange(true)) LostClients().fetch_add(1);
  outSignal_.release();
  SignalInput();
}

}  // namespace kv::midi

#endif  // KV_HAVE_JACK
