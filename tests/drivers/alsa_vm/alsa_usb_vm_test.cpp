// The ALSA driver and the simulated pedal's ALSA link through a USB MIDI
// device, inside the test machine of scripts/alsa-vm.sh --usb-pedals: the
// host side is the card the kernel's USB-MIDI class driver made for the
// pedal "TARVO KV Series", the device side is that pedal's own rawmidi
// device (hw:kvpedal1,0). Run by the machine, never directly on a host.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "midi/drivers/alsa/driver.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "sim/alsa_pedal_link_linux.h"

namespace kv::midi {
namespace {

using Clock = std::chrono::steady_clock;

// The protocol's longest message, either way, packed into 4-byte USB-MIDI
// events by the class driver; longer than the kernel's default input buffer.
constexpr std::size_t kLongestMessage = 18742;

std::vector<std::uint8_t> LongSysEx(std::size_t length) {
  std::vector<std::uint8_t> message(length);
  message.front() = 0xF0;
  for (std::size_t i = 1; i + 1 < length; ++i)
    message[i] = static_cast<std::uint8_t>((i * 7 + i / 128) & 0x7F);
  message.back() = 0xF7;
  return message;
}

int DeviceNamed(CMidiOutPort& out, const char* wanted) {
  for (std::uint32_t i = 0; i < out.GetDeviceCount(); ++i) {
    char name[260] = {};
    out.GetDeviceName(i, name);
    if (std::string(name) == wanted) return static_cast<int>(i);
  }
  return -1;
}

class AlsaUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    link_ = sim::AlsaPedalLink::Open("hw:kvpedal1,0", error);
    ASSERT_TRUE(link_) << error;
    device_ = DeviceNamed(out_, "TARVO KV Series");
    ASSERT_GE(device_, 0) << "no USB pedal named \"TARVO KV Series\"";
  }

  AlsaDriver driver_;
  CMidiOutPort out_{driver_};
  CMidiInPort in_{driver_};
  std::unique_ptr<sim::AlsaPedalLink> link_;
  int device_ = -1;
};

// Host to pedal, then pedal to host: every byte arrives, none overrun.
TEST_F(AlsaUsbTest, TheLongestMessageCrossesWholeBothWays) {
  const std::vector<std::uint8_t> message = LongSysEx(kLongestMessage);
  ASSERT_EQ(out_.Open(static_cast<std::uint32_t>(device_)), 1);
  in_.SetDeviceIndex(static_cast<std::uint32_t>(device_));
  ASSERT_EQ(in_.Start(), 1);

  std::vector<std::uint8_t> atPedal;
  std::thread reader([this, &atPedal] {
    std::vector<std::uint8_t> piece;
    while ((atPedal.empty() || atPedal.back() != 0xF7) && link_->Receive(piece)) {
      atPedal.insert(atPedal.end(), piece.begin(), piece.end());
    }
  });
  ASSERT_EQ(out_.SendLong(message.data(), message.size()), 1);
  // A reader that never sees the end is ended here, and the test fails.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline && (atPedal.empty() || atPedal.back() != 0xF7)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  link_->Cancel();
  reader.join();
  EXPECT_TRUE(atPedal == message) << atPedal.size() << " bytes arrived at the pedal of " << message.size();
  EXPECT_EQ(link_->Overruns(), 0u);

  // A cancelled link stays cancelled: the device is opened afresh.
  link_.reset();
  std::string error;
  link_ = sim::AlsaPedalLink::Open("hw:kvpedal1,0", error);
  ASSERT_TRUE(link_) << error;
  ASSERT_TRUE(link_->Send(message.data(), message.size()));
  std::vector<std::uint8_t> atHost;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until && (atHost.empty() || atHost.back() != 0xF7)) {
    while (const SysExView piece = in_.GetFirstMessage()) {
      atHost.insert(atHost.end(), piece.data, piece.data + piece.length);
      in_.RemoveFirstMessage();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(atHost == message) << atHost.size() << " bytes arrived at the host of " << message.size();
  EXPECT_EQ(driver_.InputOverruns(), 0u);
  EXPECT_EQ(in_.Close(), 1);
  EXPECT_EQ(out_.Close(), 1);
}

}  // namespace
}  // namespace kv::midi
