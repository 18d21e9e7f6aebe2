// SysEx between the ports over a real JACK server started by the test: the
// platform driver finds a device by its pretty name, a message of any size
// the protocol uses arrives whole, a message a cycle cannot carry fails, a
// server that goes away makes sends fail instead of hanging, and a pedal
// that leaves is reported gone while our own closing is not.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "midi/drivers/jack/midi_client.h"
#include "midi/drivers/platform_driver.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "tests/drivers/child_process.h"
#include "tests/drivers/jack_server.h"

#if defined(KV_HAVE_JACK)

namespace kv::midi {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr const char* kPedalName = "TARVO KV Series";

template <typename Port>
int FindDevice(Port& port, const std::string& name) {
  int found = -1;
  const std::uint32_t count = port.GetDeviceCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    char buffer[260] = {};
    port.GetDeviceName(i, buffer);
    if (name == buffer) {
      EXPECT_EQ(found, -1) << "listed twice: " << name;
      found = static_cast<int>(i);
    }
  }
  return found;
}

// F0, data bytes, F7: `length` bytes in all (at least 2).
Bytes SysEx(std::size_t length, std::uint8_t seed) {
  Bytes message{0xF0};
  for (std::size_t i = 1; i + 1 < length; ++i)
    message.push_back(static_cast<std::uint8_t>((i + seed) % 0x80));
  message.push_back(0xF7);
  return message;
}

// Takes entries from the queue until they hold `bytes` bytes in all or
// `limit` has passed.
std::vector<Bytes> Collect(CMidiInPort& in, std::size_t bytes,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::vector<Bytes> entries;
  std::size_t total = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (total < bytes && std::chrono::steady_clock::now() < deadline) {
    if (SysExView view = in.GetFirstMessage()) {
      entries.emplace_back(view.data, view.data + view.length);
      total += view.length;
      in.RemoveFirstMessage();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return entries;
}

Bytes Joined(const std::vector<Bytes>& pieces) {
  Bytes joined;
  for (const Bytes& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

// A busy machine can make JACK drop an event, as the protocol expects of any
// MIDI link (it repeats a message that got no answer); what must never happen
// is a message that arrives cut, joined to another or changed. So a message
// whose echo does not come back is sent again, a few times at most; the
// pieces of the echo that came back whole are returned.
std::vector<Bytes> RoundTrip(CMidiOutPort& out, CMidiInPort& in, const Bytes& message) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(out.SendLong(message.data(), message.size()), 1);
    std::vector<Bytes> pieces = Collect(in, message.size(), std::chrono::seconds(2));
    if (pieces.empty()) continue;  // lost on the way: send again
    EXPECT_EQ(Joined(pieces), message);
    return pieces;
  }
  ADD_FAILURE() << "a message of " << message.size() << " bytes never came back";
  return {};
}

bool Await(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A pedal's two ports on a client of this process that stays while a test
// takes the ports away from the server. Its cycle touches no port: what is
// sent to it goes nowhere, and it sends nothing. (A client with no cycle at
// all can hold up the cycles of the clients that feed it.)
class LocalPedal {
 public:
  explicit LocalPedal(const char* name, const char* inName = "in", const char* outName = "out")
      : client_(OpenJackClient(name, true), &jack_client_close) {
    if (!client_) return;
    jack_set_process_callback(
        client_.get(), [](jack_nframes_t, void*) { return 0; }, nullptr);
    if (jack_activate(client_.get()) != 0) return;
    in_ = jack_port_register(client_.get(), inName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_.get(), outName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  }
  bool Ready() const { return in_ != nullptr && out_ != nullptr; }
  bool UnregisterPorts() {
    return jack_port_unregister(client_.get(), in_) == 0 && jack_port_unregister(client_.get(), out_) == 0;
  }

 private:
  std::unique_ptr<jack_client_t, int (*)(jack_client_t*)> client_;
  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
};

// A JACK server, an echo client named like the pedal in a process of its
// own, and the ports over the platform driver opened on it.
class JackDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
    ASSERT_TRUE(echo_.Start({KV_JACK_ECHO, kPedalName}));
    driver_ = CreatePlatformMidiDriver();
    out_ = std::make_unique<CMidiOutPort>(*driver_);
    in_ = std::make_unique<CMidiInPort>(*driver_);
    OpenPortsOn(kPedalName);
  }
  void TearDown() override {
    out_.reset();
    in_.reset();
    driver_.reset();
  }

  // Opens both ports on the devices named `name`, closing what they had open.
  void OpenPortsOn(const char* name) {
    // Generous: a loaded machine may take seconds to start the echo.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int outDevice = -1;
    int inDevice = -1;
    while ((outDevice < 0 || inDevice < 0) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      outDevice = FindDevice(*out_, name);
      inDevice = FindDevice(*in_, name);
    }
    ASSERT_GE(outDevice, 0);
    ASSERT_GE(inDevice, 0);
    in_->Close();
    in_->SetDeviceIndex(static_cast<std::uint32_t>(inDevice));
    ASSERT_EQ(in_->Start(), 1);
    outDevice_ = static_cast<std::uint32_t>(outDevice);
    ASSERT_EQ(out_->Open(outDevice_), 1);
  }

  test::JackServer server_;
  test::ChildProcess echo_;
  std::unique_ptr<LocalPedal> localPedal_;
  std::unique_ptr<MidiDriver> driver_;
  std::unique_ptr<CMidiOutPort> out_;
  std::unique_ptr<CMidiInPort> in_;
  std::uint32_t outDevice_ = 0;
};

TEST_F(JackDriverTest, MessagesOfEverySizeArriveWholeAndInOrder) {
  CMidiOutPort& out = *out_;
  CMidiInPort& in = *in_;
  // The driver's own clients are never listed as devices.
  EXPECT_EQ(FindDevice(out, "kv-updater-in"), -1);
  EXPECT_EQ(out.GetDeviceCount(), 1u);
  EXPECT_EQ(in.GetDeviceCount(), 1u);

  // Sent back to back: what comes back is the messages, each whole, in the
  // order sent (one dropped by a busy machine is sent again afterwards).
  std::vector<Bytes> small;
  std::size_t smallBytes = 0;
  for (std::uint8_t i = 0; i < 20; ++i) {
    small.push_back(SysEx(7 + i, i));
    smallBytes += small.back().size();
    ASSERT_EQ(out.SendLong(small.back().data(), small.back().size()), 1);
  }
  const std::vector<Bytes> received = Collect(in, smallBytes);
  std::size_t next = 0;
  for (const Bytes& entry : received) {
    while (next < small.size() && small[next] != entry) RoundTrip(out, in, small[next++]);
    ASSERT_LT(next, small.size()) << "an entry that is no message sent, or out of order";
    ++next;
  }
  while (next < small.size()) RoundTrip(out, in, small[next++]);

  // The longest message the protocol sends, in three pieces of the buffer.
  const Bytes large = SysEx(18742, 3);
  const std::vector<Bytes> pieces = RoundTrip(out, in, large);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 8192u);
  EXPECT_EQ(pieces[1].size(), 8192u);

  // More than one cycle can carry: refused, not lost quietly.
  for (const std::size_t length : {std::size_t{40000}, std::size_t{100000}}) {
    const Bytes tooLarge = SysEx(length, 5);
    EXPECT_EQ(out.SendLong(tooLarge.data(), tooLarge.size()), 0) << length;
  }
  EXPECT_EQ(in.Close(), 1);
  EXPECT_EQ(out.Close(), 1);
}

TEST_F(JackDriverTest, AServerThatGoesAwayMakesSendsFailAndClosesReturn) {
  CMidiOutPort& out = *out_;
  CMidiInPort& in = *in_;
  const Bytes message = SysEx(2359, 1);
  ASSERT_EQ(out.SendLong(message.data(), message.size()), 1);

  server_.Stop();
  // A sender meets the dead server: it returns, with a failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int sent = 1;
  while (sent == 1 && std::chrono::steady_clock::now() < deadline) {
    sent = out.SendLong(message.data(), message.size());
  }
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(in.Close(), 1);
  EXPECT_EQ(out.Close(), 1);
  EXPECT_EQ(driver_->OutGetNumDevs(), 0u);
}

// Our own ports closing and opening again, one at a time, is no departure of
// the pedal: the other port of ours goes on sending and receiving.
TEST_F(JackDriverTest, ClosingOurOwnPortsIsNoDeparture) {
  const Bytes message = SysEx(64, 2);
  ASSERT_EQ(out_->Close(), 1);
  ASSERT_EQ(out_->Open(outDevice_), 1);
  RoundTrip(*out_, *in_, message);
  ASSERT_EQ(in_->Close(), 1);
  ASSERT_EQ(in_->Start(), 1);
  RoundTrip(*out_, *in_, message);
  EXPECT_FALSE(in_->DeviceGone());
  EXPECT_FALSE(out_->DeviceGone());
}

// A bridge's ports (here a2jmidid's, on a client of this process) are listed
// by the device they lead to with the bridge last, beside the pedal's own
// ports, which keep the bare name that is preselected.
TEST_F(JackDriverTest, ABridgesPortsAreNamedByTheDeviceTheyLeadTo) {
  LocalPedal bridge("a2j", "TARVO KV Series [20] (playback): TARVO KV Series MIDI 1",
                    "TARVO KV Series [20] (capture): TARVO KV Series MIDI 1");
  ASSERT_TRUE(bridge.Ready());
  const std::string bridged = std::string(kPedalName) + " (a2j)";
  EXPECT_TRUE(Await([&] { return FindDevice(*out_, bridged) >= 0 && FindDevice(*in_, bridged) >= 0; }, 10s));
  EXPECT_GE(FindDevice(*out_, kPedalName), 0);
  EXPECT_GE(FindDevice(*in_, kPedalName), 0);
}

enum class Departure { kPedalKilled, kPedalPortsUnregistered, kServerStopped, kServerKilled };

constexpr const char* kDepartureNames[] = {"PedalKilled", "PedalPortsUnregistered", "ServerStopped",
                                           "ServerKilled"};
void PrintTo(Departure departure, std::ostream* out) { *out << kDepartureNames[static_cast<int>(departure)]; }

class JackDeviceGoneTest : public JackDriverTest, public ::testing::WithParamInterface<Departure> {};

// However the pedal leaves, the open input is told at once that its device
// has gone, as a card pulled out is over ALSA, and a send fails as one to a
// device gone from the system; closing still works, and opening again fails
// without calling the device busy.
TEST_P(JackDeviceGoneTest, APedalThatLeavesIsReportedGone) {
  if (GetParam() == Departure::kPedalPortsUnregistered) {
    localPedal_ = std::make_unique<LocalPedal>("kv-test-pedal");
    ASSERT_TRUE(localPedal_->Ready());
    OpenPortsOn("kv-test-pedal");
  }
  const Bytes message = SysEx(64, 1);
  ASSERT_EQ(out_->SendLong(message.data(), message.size()), 1);
  ASSERT_FALSE(in_->DeviceGone());

  switch (GetParam()) {
    case Departure::kPedalKilled:
      ASSERT_TRUE(echo_.Signal(SIGKILL));
      break;
    case Departure::kPedalPortsUnregistered:
      ASSERT_TRUE(localPedal_->UnregisterPorts());
      break;
    case Departure::kServerStopped:
      server_.Stop();
      break;
    case Departure::kServerKilled:
      ASSERT_TRUE(server_.Signal(SIGKILL));
      break;
  }
  EXPECT_TRUE(Await([this] { return in_->DeviceGone(); }, 10s));
  // The output's own client may hear of it a moment after the input's.
  EXPECT_TRUE(
      Await([&] { return out_->SendLong(message.data(), message.size()) == 0 && out_->DeviceGone(); }, 10s));
  EXPECT_EQ(in_->Close(), 1);
  EXPECT_EQ(out_->Close(), 1);
  // Opened again by its old number, it does not open, and a port that has
  // gone is not taken for one another program holds.
  EXPECT_EQ(out_->Open(outDevice_), 0);
  EXPECT_NE(out_->LastOpenResult(), kMmAllocated);
}

std::string DepartureName(const ::testing::TestParamInfo<Departure>& info) {
  return kDepartureNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Departures, JackDeviceGoneTest,
                         ::testing::Values(Departure::kPedalKilled, Departure::kPedalPortsUnregistered,
                                           Departure::kServerStopped, Departure::kServerKilled),
                         DepartureName);

}  // namespace
}  // namespace kv::midi

#endif  // KV_HAVE_JACK
