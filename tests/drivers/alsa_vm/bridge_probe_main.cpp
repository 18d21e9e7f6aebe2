// Measures whether a bridge from the ALSA sequencer to JACK (a2jmidid, run by
// the test machine's check) carries the update's write-data messages whole
// and in order, both ways, between a JACK client and a USB pedal's own side.
//
//   kv-bridge-probe PRODUCT DEVICE COUNT
//
// DEVICE is the pedal's own rawmidi device (hw:kvpedal1,0), opened first: a
// bridge that subscribes to every sequencer port would otherwise take its
// input too. Then the bridged JACK ports whose names hold PRODUCT are looked
// for (up to 30 s): the one that takes MIDI (playback) and the one that gives
// it (capture). COUNT messages of 2,359 bytes go each way, one at a time
// as the update sends them (the next once the last has arrived or was given
// up after 3 s), each numbered in its first data bytes. Before them, one
// message of each of a few sizes goes host to pedal, to find where the
// bridge stops carrying. Prints one figure line per size and per direction
// and exits 0 when every message arrived whole and in
// order both ways, 1 when not, 2 when something could not be opened.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/drivers/jack/midi_client.h"
#include "sim/alsa_pedal_link_linux.h"

namespace {

using Clock = std::chrono::steady_clock;
using Message = std::vector<std::uint8_t>;

constexpr std::size_t kWriteMessageBytes = 2359;  // the update's write-data message
constexpr auto kArrivalLimit = std::chrono::seconds(3);

Message Numbered(int number, std::size_t length = kWriteMessageBytes) {
  Message message(length);
  message.front() = 0xF0;
  for (std::size_t i = 1; i + 1 < message.size(); ++i) {
    message[i] = static_cast<std::uint8_t>((i * 13 + static_cast<std::size_t>(number) * 5) & 0x7F);
  }
  message[1] = static_cast<std::uint8_t>(number & 0x7F);
  message[2] = static_cast<std::uint8_t>((number >> 7) & 0x7F);
  message[3] = static_cast<std::uint8_t>(length & 0x7F);
  message.back() = 0xF7;
  return message;
}

// What arrived at one end: pieces as the service handed them, joined into
// messages at each 0xF7.
class Arrivals {
 public:
  void Add(const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    ++pieces_;
    for (std::size_t i = 0; i < length; ++i) {
      if (data[i] == 0xF0 && !current_.empty()) {
        messages_.push_back(current_);  // cut short by the next message
        current_.clear();
      }
      current_.push_back(data[i]);
      if (data[i] == 0xF7) {
        messages_.push_back(current_);
        current_.clear();
      }
    }
    changed_.notify_all();
  }
  // Waits until `count` messages have arrived; false at the limit.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kArrivalLimit, [&] { return messages_.size() >= count; });
  }
  std::vector<Message> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    current_.clear();
    pieces_ = 0;
  }
  std::size_t Pieces() const {
    std::lock_guard lock(mutex_);
    return pieces_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
  Message current_;
  std::size_t pieces_ = 0;
};

struct Figures {
  int sent = 0;
  int whole = 0;  // arrived equal to what was sent, at its place in the order
  std::size_t arrived = 0;
  std::size_t pieces = 0;
  std::size_t bytesArrived = 0;
  double medianMs = 0;
  double maxMs = 0;
};

template <typename SendFn>
Figures Measure(int count, Arrivals& arrivals, SendFn send) {
  Figures figures;
  std::vector<double> ms;
  for (int n = 0; n < count; ++n) {
    const Message message = Numbered(n);
    const Clock::time_point start = Clock::now();
    if (!send(message)) {
      std::fprintf(stderr, "kv-bridge-probe: message %d was not sent\n", n);
      break;
    }
    ++figures.sent;
    if (arrivals.WaitFor(static_cast<std::size_t>(n) + 1)) {
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  const std::vector<Message> got = arrivals.Messages();
  figures.arrived = got.size();
  figures.pieces = arrivals.Pieces();
  for (std::size_t i = 0; i < got.size(); ++i) {
    figures.bytesArrived += got[i].size();
    if (i < static_cast<std::size_t>(figures.sent) && got[i] == Numbered(static_cast<int>(i)))
      ++figures.whole;
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    figures.medianMs = ms[ms.size() / 2];
    figures.maxMs = ms.back();
  }
  return figures;
}

// The first MIDI port whose full name holds `product`, with `flags`; empty
// when none is there within 30 s.
std::string BridgedPort(jack_client_t* client, const std::string& product, unsigned long flags) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    std::string found;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    for (std::size_t i = 0; ports != nullptr && ports[i] != nullptr && found.empty(); ++i) {
      if (std::string(ports[i]).find(product) != std::string::npos) found = ports[i];
    }
    if (ports != nullptr) jack_free(ports);
    if (!found.empty()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

void Print(const char* way, const Figures& f) {
  std::printf(
      "figure: bridge %s: %d sent of %zu bytes, %zu arrived, %d whole and in order, %zu bytes arrived, "
      "%zu pieces, median %.1f ms, max %.1f ms\n",
      way, f.sent, kWriteMessageBytes, f.arrived, f.whole, f.bytesArrived, f.pieces, f.medianMs, f.maxMs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kv-bridge-probe PRODUCT DEVICE COUNT\n");
    return 2;
  }
  const std::string product = argv[1];
  const int count = std::atoi(argv[3]);

  std::string error;
  auto link = kv::sim::AlsaPedalLink::Open(argv[2], error);
  if (!link) {
    std::fprintf(stderr, "kv-bridge-probe: %s\n", error.c_str());
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  auto client =
      kv::midi::JackMidiClient::Open(kv::midi::JackClientOptions{"kv-bridge-probe", "out", "in", {}});
  if (!client) {
    std::fprintf(stderr, "kv-bridge-probe: no JACK server\n");
    return 2;
  }
  const std::string playback = BridgedPort(client->Raw(), product, JackPortIsInput);
  const std::string capture = BridgedPort(client->Raw(), product, JackPortIsOutput);
  std::printf("bridged ports: playback '%s', capture '%s'\n", playback.c_str(), capture.c_str());
  std::fflush(stdout);
  if (playback.empty() || capture.empty() || !client->ConnectOutputTo(playback) ||
      !client->ConnectInputFrom(capture)) {
    std::fprintf(stderr, "kv-bridge-probe: cannot connect to the bridged ports of '%s'\n", product.c_str());
    return 2;
  }

  Arrivals atPedal;
  std::thread pedalReader([&] {
    std::vector<std::uint8_t> bytes;
    while (link->Receive(bytes)) atPedal.Add(bytes.data(), bytes.size());
  });
  Arrivals atHost;
  std::thread hostReader([&] {
    std::vector<std::uint8_t> event;
    while (client->Receive(event)) atHost.Add(event.data(), event.size());
  });

  // Host to pedal, one message of each size: the smallest is an identity
  // request's length, so a bridge that carries nothing shows here.
  for (const std::size_t length : {6u, 16u, 17u, 256u, 1024u, 2359u}) {
    const Message message = Numbered(0, length);
    bool sent = client->Send(message.data(), message.size()) == kv::midi::kMmNoError;
    if (!sent) {
      // The first send may come before the server's graph holds the new
      // connection: it goes nowhere and fails. Once more, a little later.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      sent = client->Send(message.data(), message.size()) == kv::midi::kMmNoError;
    }
    const bool arrived = sent && atPedal.WaitFor(1);
    const std::vector<Message> got = atPedal.Messages();
    std::printf("figure: bridge host->pedal size %zu: %s, %zu bytes arrived\n", length,
                !sent ? "not sent" : (arrived && got.front() == message ? "whole" : "not whole"),
                got.empty() ? std::size_t{0} : got.front().size());
    std::fflush(stdout);
    atPedal.Clear();
  }

  const Figures out = Measure(count, atPedal, [&](const Message& m) {
    return client->Send(m.data(), m.size()) == kv::midi::kMmNoError;
  });
  const Figures in = Measure(count, atHost, [&](const Message& m) { return link->Send(m.data(), m.size()); });
  Print("host->pedal", out);
  Print("pedal->host", in);
  std::printf("figure: bridge dropped events %llu, pedal overruns %zu\n",
              static_cast<unsigned long long>(client->DroppedEvents()), link->Overruns());

  link->Cancel();
  client->Cancel();
  pedalReader.join();
  hostReader.join();
  const bool carried = out.whole == count && in.whole == count &&
                       out.arrived == static_cast<std::size_t>(count) &&
                       in.arrived == static_cast<std::size_t>(count);
  return carried ? 0 : 1;
}
