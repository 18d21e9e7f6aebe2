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
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/message_texts.h"
#include "midi/drivers/jack/midi_client.h"
#include "sim/alsa_pedal_link_linux.h"
#include "sim/host_messages.h"
#include "sim/option_help.h"
#include "sim/pedal_model.h"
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

// The program's own options; the scenario's come from sim/scenario.h.
struct ProgramOptions {
  bool help = false;
  bool version = false;
  std::string alsaDevice;
};

// One of them: how --help shows it and what it sets. The parser and the
// help are both made from the table below.
struct ProgramOption {
  const char* name;
  const char* value;  // the value's shape in the help; null: a flag, which takes none
  const char* help;   // the description's lines as --help shows them
  // `value` is null for a flag, and for a value option given last with none.
  bool (*apply)(const char* value, ProgramOptions& options, std::string& error);
};

constexpr ProgramOption kProgramOptions[] = {
    {"--alsa", "DEVICE",
     "be the pedal on this ALSA rawmidi device (for\n"
     "example hw:0,1) instead of on a JACK server",
     [](const char* value, ProgramOptions& options, std::string& error) {
       if (value == nullptr || value[0] == '\0') {
         error = "--alsa needs a device";
         return false;
       }
       options.alsaDevice = value;
       return true;
     }},
    {"--help", nullptr, "show this text and exit",
     [](const char*, ProgramOptions& options, std::string&) {
       options.help = true;
       return true;
     }},
    {"--version", nullptr, "show the version and exit",
     [](const char*, ProgramOptions& options, std::string&) {
       options.version = true;
       return true;
     }},
};
constexpr std::size_t kHelpColumn = 32;

std::string Usage() {
  std::string usage =
      "Usage: kv-pedal-sim [OPTION]...\n"
      "A simulated KV Series pedal in firmware update mode on a JACK server. Its\n"
      "MIDI ports are named \"TARVO KV Series\", so kv-update and the updater's\n"
      "dialog preselect them; started again while that name is taken, it takes the\n"
      "next free one the dialog's copies look for (\"TARVO KV Series (2)\", ... up to\n"
      "(20)), which kv-update --all pairs as pedal 2 and on. It answers the updater\n"
      "as the scenario options say; on SIGTERM or SIGINT (Ctrl+C), or when the\n"
      "server goes away, it checks its flash against the four firmware images and\n"
      "prints the result.\n"
      "\n";
  kv::sim::AppendOptionTable<ProgramOption>(usage, kProgramOptions, kHelpColumn);
  return usage;
}

// The option of the table args[i] names (-h is --help's short name), or
// null. Takes its value, where it has one, and advances i past both.
const ProgramOption* TakeProgramOption(const std::vector<const char*>& args, std::size_t& i,
                                       const char*& value) {
  const std::string_view arg = std::strcmp(args[i], "-h") == 0 ? "--help" : args[i];
  for (const ProgramOption& option : kProgramOptions) {
    if (arg != option.name) continue;
    ++i;
    value = nullptr;
    if (option.value != nullptr && i < args.size()) value = args[i++];
    return &option;
  }
  return nullptr;
}

const char* ExitText() {
  return "\n"
         "The server is the one libjack finds (JACK_DEFAULT_SERVER); none is started.\n"
         "\n"
         "Exit status:\n"
         "  0  the flash holds the images\n"
         "  1  it does not\n"
         "  2  unknown option or malformed value\n"
         "  3  no JACK server (with --alsa: the device cannot be opened), or the\n"
         "     transcript cannot be written\n";
}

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

}  // namespace

int main(int argc, char** argv) {
  using namespace kv;
  const std::vector<const char*> args(argv + 1, argv + argc);
  sim::Scenario scenario;
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size();) {
    const char* value = nullptr;
    if (const ProgramOption* option = TakeProgramOption(args, i, value)) {
      std::string error;
      if (!option->apply(value, options, error)) {
        std::fprintf(stderr, "kv-pedal-sim: %s\nTry 'kv-pedal-sim --help'.\n", error.c_str());
        return kExitUsage;
      }
      if (options.help) {
        std::printf("%s\n%s%s", Usage().c_str(), sim::ScenarioOptionsHelp(), ExitText());
        return kExitFlashMatches;
      }
      if (options.version) {
        std::printf("kv-pedal-sim %s\n", KV_VERSION);
        return kExitFlashMatches;
      }
      continue;
    }
    std::string error;
    switch (sim::ParseScenarioOption(args, i, scenario, error)) {
      case sim::OptionResult::kConsumed:
        break;
      case sim::OptionResult::kError:
        std::fprintf(stderr, "kv-pedal-sim: %s\nTry 'kv-pedal-sim --help'.\n", error.c_str());
        return kExitUsage;
      case sim::OptionResult::kNotScenarioOption:
        std::fprintf(stderr, "kv-pedal-sim: unknown option '%s'\nTry 'kv-pedal-sim --help'.\n", args[i]);
        return kExitUsage;
    }
  }

  // Taken as events by the main thread; every thread made from here on
  // inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<sim::TranscriptWriter> transcript;
  sim::PedalModel::Tap tap;
  if (!scenario.transcriptPath.empty()) {
    transcript = std::make_unique<sim::TranscriptWriter>(scenario.transcriptPath);
    if (!transcript->IsOpen()) {
      std::fprintf(stderr, "kv-pedal-sim: cannot write the transcript '%s'\n",
                   scenario.transcriptPath.c_str());
      return kExitNoServer;
    }
    tap = [writer = transcript.get()](sim::Direction direction, const std::uint8_t* data,
                                      std::size_t length) { writer->Write(direction, data, length); };
  }

  const std::string& alsaDevice = options.alsaDevice;
  if (!alsaDevice.empty()) {
#if defined(KV_HAVE_ALSA)
    std::string error;
    auto link = sim::AlsaPedalLink::Open(alsaDevice, error);
    if (!link) {
      std::fprintf(stderr, "kv-pedal-sim: %s\n", error.c_str());
      return kExitNoServer;
    }
    return RunPedal(*link, scenario, std::move(tap), stopSignals, "ALSA device " + alsaDevice,
                    "the ALSA device has gone");
#else
    std::fprintf(stderr, "kv-pedal-sim: this build has no ALSA support\n");
    return kExitNoServer;
#endif
  }

  // The first of the names the dialog's copies look for that no other
  // client has taken: several simulated pedals on one server are numbered
  // as several real ones are, pedal n the one copy n preselects. A name
  // taken in the moment between the look and the open is passed over too.
  std::unique_ptr<midi::JackMidiClient> client;
  if (auto probe = midi::JackMidiClient::Open(midi::JackClientOptions{"kv-pedal-sim-probe", {}, {}, {}})) {
    for (int n = 1; n <= MaxInstances && !client; ++n) {
      std::string name = sim::kSimulatedPortName;
      if (n > 1) {
        char numbered[64];
        std::snprintf(numbered, sizeof numbered, NumberedPortNameFormat, sim::kSimulatedPortName, n);
        name = numbered;
      }
      if (probe->ClientNameTaken(name)) {
        continue;
      }
      midi::JackClientOptions options{name, "out", "in", name};
      options.exactName = true;
      client = midi::JackMidiClient::Open(options);
      if (!client && !probe->ClientNameTaken(name)) {
        break;  // not for want of the name
      }
    }
  }
  if (!client) {
    std::fprintf(stderr, "kv-pedal-sim: no JACK server to join, or all %d pedal names taken\n", MaxInstances);
    return kExitNoServer;
  }
  return RunPedal(*client, scenario, std::move(tap), stopSignals,
                  "ports " + client->InPortName() + " and " + client->OutPortName(),
                  "the JACK server has gone");
}

#else  // no JACK in this build

#include <cstdio>

int main() {
  std::fprintf(stderr, "kv-pedal-sim: this build has no JACK support\n");
  return 3;
}

#endif
