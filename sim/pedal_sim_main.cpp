// kv-pedal-sim: the simulated pedal as a program of its own on a JACK
// server or, with --alsa, on an ALSA rawmidi device, for kv-update or the
// dialog in another process. Its ports carry
// the pedal's name, so the updater preselects them without options. On
// SIGTERM or SIGINT (or when the server goes away) it prints whether its
// flash holds the four firmware images and exits 0 only when it does.
#if defined(__linux__) && defined(KV_HAVE_JACK)

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/message_texts.h"
#include "midi/drivers/jack/midi_client.h"
#include "sim/alsa_pedal_link_linux.h"
#include "sim/host_messages.h"
#include "sim/pedal_model.h"
#include "sim/pedal_sim_options.h"
#include "sim/request_flood.h"
#include "sim/scenario.h"
#include "sim/simulated_pedal.h"
#include "sim/transcript.h"

namespace {

constexpr int kExitFlashMatches = 0;
constexpr int kExitFlashDiffers = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoServer = 3;

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The pedal's answers, sent in order, each no earlier than it is due (the
// scenario's reply delay), on a thread of their own.
template <class Link>
class ReplySender {
 public:
  explicit ReplySender(Link& client) : client_(client), thread_([this] { Run(); }) {}
  ~ReplySender() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Queue(const std::uint8_t* data, std::size_t length, std::uint32_t delayMs) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({Clock::now() + std::chrono::milliseconds(delayMs), Bytes(data, data + length)});
    }
    changed_.notify_all();
  }

 private:
  struct Reply {
    Clock::time_point due;
    Bytes bytes;
  };
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const Clock::time_point due = queue_.front().due;
      if (changed_.wait_until(lock, due, [this] { return stopping_; })) return;
      Reply reply = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // With nobody connected the answer is lost, as on a pulled cable.
      client_.Send(reply.bytes.data(), reply.bytes.size());
      lock.lock();
    }
  }

  Link& client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Reply> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Answers the host on `client` until SIGTERM or SIGINT (or until the link
// is lost), then checks the flash; returns the exit status.
template <class Link>
int RunPedal(Link& client, const kv::sim::Scenario& scenario, kv::sim::PedalModel::Tap tap,
             sigset_t& stopSignals, const std::string& readyLine, const char* goneLine) {
  using namespace kv;
  ReplySender<Link> replies(client);
  sim::PedalModel model(
      scenario,
      [&replies](const std::uint8_t* data, std::size_t length, std::uint32_t delayMs) {
        replies.Queue(data, length, delayMs);
      },
      std::move(tap));
  sim::HostMessages host(model);
  sim::RequestFlood flood(model, scenario.floodRequestsPerSecond);
  std::thread receiver([&client, &host, goneLine] {
    Bytes event;
    while (client.Receive(event)) host.Feed(event);
    if (!client.Alive()) {
      std::fprintf(stderr, "kv-pedal-sim: %s\n", goneLine);
      kill(getpid(), SIGTERM);  // taken by the main thread's wait
    }
  });
  std::printf("kv-pedal-sim: ready, %s\n", readyLine.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  client.Cancel();
  receiver.join();
  const sim::VerifyResult verified = model.Verify(EmbeddedImages());
  std::printf("%s\n", verified.line.c_str());
  std::fflush(stdout);
  return verified.ok ? kExitFlashMatches : kExitFlashDiffers;
}

// Reads the command line. Returns true to go on; false with the exit status
// in `status` when the program ends here (help, version, a usage error).
bool ReadOptions(int argc, char** argv, kv::sim::PedalSimOptions& options, int& status) {
  const std::vector<const char*> args(argv + 1, argv + argc);
  std::string error;
  if (!kv::sim::ReadPedalSimOptions(args, options, error)) {
    std::fprintf(stderr, "kv-pedal-sim: %s\nTry 'kv-pedal-sim --help'.\n", error.c_str());
    status = kExitUsage;
    return false;
  }
  if (options.help) {
    std::fputs(kv::sim::PedalSimHelpText().c_str(), stdout);
    status = kExitFlashMatches;
    return false;
  }
  if (options.version) {
    std::printf("kv-pedal-sim %s\n", KV_VERSION);
    status = kExitFlashMatches;
    return false;
  }
  return true;
}

// The transcript the scenario asks for, and the tap that writes it; false
// when the file cannot be written. No transcript: a null writer and tap.
bool OpenTranscript(const kv::sim::Scenario& scenario, std::unique_ptr<kv::sim::TranscriptWriter>& transcript,
                    kv::sim::PedalModel::Tap& tap) {
  if (scenario.transcriptPath.empty()) return true;
  transcript = std::make_unique<kv::sim::TranscriptWriter>(scenario.transcriptPath);
  if (!transcript->IsOpen()) {
    std::fprintf(stderr, "kv-pedal-sim: cannot write the transcript '%s'\n", scenario.transcriptPath.c_str());
    return false;
  }
  tap = [writer = transcript.get()](kv::sim::Direction direction, const std::uint8_t* data,
                                    std::size_t length) { writer->Write(direction, data, length); };
  return true;
}

// The pedal on the ALSA rawmidi device `device`; returns the exit status.
int RunOnAlsa(const std::string& device, const kv::sim::Scenario& scenario, kv::sim::PedalModel::Tap tap,
              sigset_t& stopSignals) {
#if defined(KV_HAVE_ALSA)
  std::string error;
  auto link = kv::sim::AlsaPedalLink::Open(device, error);
  if (!link) {
    std::fprintf(stderr, "kv-pedal-sim: %s\n", error.c_str());
    return kExitNoServer;
  }
  return RunPedal(*link, scenario, std::move(tap), stopSignals, "ALSA device " + device,
                  "the ALSA device has gone");
#else
  (void)device, (void)scenario, (void)tap, (void)stopSignals;
  std::fprintf(stderr, "kv-pedal-sim: this build has no ALSA support\n");
  return kExitNoServer;
#endif
}

// A JACK client under the first of the names the dialog's copies look for
// that no other client has taken: several simulated pedals on one server
// are numbered as several real ones are, pedal n the one copy n preselects.
// A name taken in the moment between the look and the open is passed over
// too. Null when there is no server, or every name is taken.
std::unique_ptr<kv::midi::JackMidiClient> OpenFreeJackClient() {
  using namespace kv;
  auto probe = midi::JackMidiClient::Open(midi::JackClientOptions{"kv-pedal-sim-probe", {}, {}, {}});
  if (!probe) return nullptr;
  for (int n = 1; n <= MaxInstances; ++n) {
    std::string name = sim::kSimulatedPortName;
    if (n > 1) {
      char numbered[64];
      std::snprintf(numbered, sizeof numbered, NumberedPortNameFormat, sim::kSimulatedPortName, n);
      name = numbered;
    }
    if (probe->ClientNameTaken(name)) continue;
    midi::JackClientOptions options{name, "out", "in", name};
    options.exactName = true;
    if (auto client = midi::JackMidiClient::Open(options)) return client;
    if (!probe->ClientNameTaken(name)) break;  // not for want of the name
  }
  return nullptr;
}

// The pedal on a JACK server; returns the exit status.
int RunOnJack(const kv::sim::Scenario& scenario, kv::sim::PedalModel::Tap tap, sigset_t& stopSignals) {
  std::unique_ptr<kv::midi::JackMidiClient> client = OpenFreeJackClient();
  if (!client) {
    std::fprintf(stderr, "kv-pedal-sim: no JACK server to join, or all %d pedal names taken\n",
                 kv::MaxInstances);
    return kExitNoServer;
  }
  return RunPedal(*client, scenario, std::move(tap), stopSignals,
                  "ports " + client->InPortName() + " and " + client->OutPortName(),
                  "the JACK server has gone");
}

}  // namespace

int main(int argc, char** argv) {
  kv::sim::PedalSimOptions options;
  int status = 0;
  if (!ReadOptions(argc, argv, options, status)) return status;

  // Taken as events by the main thread; every thread made from here on
  // inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<kv::sim::TranscriptWriter> transcript;
  kv::sim::PedalModel::Tap tap;
  if (!OpenTranscript(options.scenario, transcript, tap)) return kExitNoServer;
  if (!options.alsaDevice.empty())
    return RunOnAlsa(options.alsaDevice, options.scenario, std::move(tap), stopSignals);
  return RunOnJack(options.scenario, std::move(tap), stopSignals);
}

#else  // no JACK in this build

#include <cstdio>

int main() {
  std::fprintf(stderr, "kv-pedal-sim: this build has no JACK support\n");
  return 3;
}

#endif
