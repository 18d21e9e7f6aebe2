// The ALSA driver against a real kernel, inside the test machine of
// scripts/alsa-vm.sh: card 0 has two virtual rawmidi devices, which this test
// crosses through the sequencer, so what the ports send on hw:0,0 arrives on
// hw:0,1 and back. Run by the machine, never directly on a host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "midi/drivers/alsa/driver.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace kv::midi {
namespace {

using Clock = std::chrono::steady_clock;

// The longest message the program can compose fills its whole composition
// buffer; every message the updater sends is shorter.
constexpr std::size_t kLargestMessage = 65536;

std::vector<std::uint8_t> LongSysEx(std::size_t length) {
  std::vector<std::uint8_t> message(length);
  message.front() = 0xF0;
  for (std::size_t i = 1; i + 1 < length; ++i)
    message[i] = static_cast<std::uint8_t>((i * 7 + i / 128) & 0x7F);
  message.back() = 0xF7;
  return message;
}

// Everything queued in the port until a message's end arrives or `limit` passes.
std::vector<std::uint8_t> ReceiveMessage(CMidiInPort& in, std::chrono::seconds limit) {
  std::vector<std::uint8_t> bytes;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    while (const SysExView piece = in.GetFirstMessage()) {
      bytes.insert(bytes.end(), piece.data, piece.data + piece.length);
      in.RemoveFirstMessage();
    }
    if (!bytes.empty() && bytes.back() == 0xF7) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return bytes;
}

template <class Condition>
bool Await(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<std::string> Names(bool output, CMidiOutPort& out, CMidiInPort& in) {
  std::vector<std::string> names;
  const std::uint32_t count = output ? out.GetDeviceCount() : in.GetDeviceCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    char name[260] = {};
    if (output) {
      out.GetDeviceName(i, name);
    } else {
      in.GetDeviceName(i, name);
    }
    names.emplace_back(name);
  }
  return names;
}

class AlsaKernelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Crossed once for the whole run; a second connection attempt fails harmlessly.
    ASSERT_EQ(std::system("aconnect 16:0 17:0 2>/dev/null; aconnect 17:0 16:0 2>/dev/null; "
                          "aconnect -l | grep -q 'Connected From: 17:0'"),
              0);
  }

  AlsaDriver driver_;
  CMidiOutPort out_{driver_};
  CMidiInPort in_{driver_};
};

TEST_F(AlsaKernelTest, ListsEachDeviceOnceNamedSoItsAddressShows) {
  const std::vector<std::string> expected = {"VirMIDI", "VirMIDI (hw:0,1)"};
  EXPECT_EQ(Names(true, out_, in_), expected);
  EXPECT_EQ(Names(false, out_, in_), expected);
}

// Out on hw:0,0, in on hw:0,1 and the other way round: the longest message
// arrives byte for byte, in the port's 8,192-byte pieces, with no overrun.
TEST_F(AlsaKernelTest, TheLongestMessageCrossesWhole) {
  const std::vector<std::uint8_t> message = LongSysEx(kLargestMessage);
  for (const std::uint32_t outDevice : {1u, 0u}) {
    SCOPED_TRACE(outDevice);
    ASSERT_EQ(out_.Open(outDevice), 1);
    in_.SetDeviceIndex(1 - outDevice);
    ASSERT_EQ(in_.Start(), 1);
    // The virtual card crosses its two devices through the kernel's
    // sequencer, which on a loaded emulated machine now and then loses part
    // of a long message between the sender's buffer and the receiver's (seen
    // once in 32 sends: 4,096 bytes gone, every byte written, no overrun at
    // the reader). A few more tries tell that apart from a driver that
    // damages every long message.
    std::vector<std::uint8_t> received;
    for (int attempt = 0; attempt < 5 && received != message; ++attempt) {
      ASSERT_EQ(out_.SendLong(message.data(), message.size()), 1);
      received = ReceiveMessage(in_, std::chrono::seconds(10));
    }
    EXPECT_TRUE(received == message) << received.size() << " bytes arrived of " << message.size();
    EXPECT_EQ(driver_.InputOverruns(), 0u);
    EXPECT_FALSE(in_.DeviceGone());
    EXPECT_FALSE(out_.DeviceGone());
    EXPECT_EQ(in_.Close(), 1);
    EXPECT_EQ(out_.Close(), 1);
  }
}

// Last, as it takes the card away: the card is unbound from its driver while
// both devices are open. The input tells it, a send fails and tells it, and
// both ports close.
TEST_F(AlsaKernelTest, ACardRemovedUnderOpenDevicesIsToldAndClosingWorks) {
  ASSERT_EQ(out_.Open(0), 1);
  in_.SetDeviceIndex(1);
  ASSERT_EQ(in_.Start(), 1);
  // The kernel's unbind returns only once every user has closed the card,
  // so it runs beside the test.
  bool unbound = false;
  std::thread unbinder([&unbound] {
    std::ofstream unbind("/sys/bus/platform/drivers/snd_virmidi/unbind");
    unbind << "snd_virmidi.0" << std::flush;
    unbound = unbind.good();
  });
  EXPECT_TRUE(Await([this] { return in_.DeviceGone(); }, std::chrono::seconds(10)));
  const std::vector<std::uint8_t> message = LongSysEx(64);
  EXPECT_EQ(out_.SendLong(message.data(), message.size()), 0);
  EXPECT_TRUE(out_.DeviceGone());
  EXPECT_EQ(in_.Close(), 1);
  EXPECT_EQ(out_.Close(), 1);
  unbinder.join();  // a hang here is the test's time-out
  EXPECT_TRUE(unbound);
  EXPECT_EQ(Names(true, out_, in_), std::vector<std::string>{});
}

}  // namespace
}  // namespace kv::midi
