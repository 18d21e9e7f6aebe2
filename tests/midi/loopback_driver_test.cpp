// The ports over the in-process devices: what a platform driver would do,
// with real threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/drivers/loopback/driver.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "tests/midi/sysex_bytes.h"

namespace kv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;
const char* const kPedal = "TARVO KV Series";

std::vector<Bytes> Drain(CMidiInPort& port) {
  std::vector<Bytes> entries;
  while (SysExView view = port.GetFirstMessage()) {
    entries.emplace_back(view.data, view.data + view.length);
    port.RemoveFirstMessage();
  }
  return entries;
}

TEST(LoopbackDriverTest, TwoThreadsSendingThroughOnePortDeliverEveryMessageWholeAndInOrder) {
  LoopbackDriver driver(kPedal);
  std::mutex mutex;
  std::vector<Bytes> received;
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  driver.SetDeviceHandler([&](std::uint32_t device, const std::uint8_t* data, std::size_t length) {
    const int now = ++inside;
    int seen = mostInside.load();
    while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
    }
    EXPECT_EQ(device, 0u);
    Bytes copy(data, data + length);
    std::this_thread::yield();  // widen the window in which a second send would overlap
    {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(std::move(copy));
    }
    --inside;
  });
  CMidiOutPort port(driver);
  ASSERT_EQ(port.Open(0), 1);

  constexpr std::uint32_t kPerSender = 4000;
  auto lengthOf = [](std::uint8_t sender, std::uint32_t i) -> std::size_t {
    return 6 + (i * 131 + sender * 17) % 2100;  // up to a write-data message
  };
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  auto sender = [&](std::uint8_t id) {
    ++ready;
    while (ready.load() < 2) {  // start together
    }
    for (std::uint32_t i = 0; i < kPerSender; ++i) {
      const Bytes message = test::TaggedSysEx(id, i, lengthOf(id, i));
      if (port.SendLong(message.data(), message.size()) != 1) ++failures;
    }
  };
  std::thread worker(sender, 1);
  std::thread dispatcher(sender, 2);
  worker.join();
  dispatcher.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mostInside.load(), 1);  // never two messages going out at once
  ASSERT_EQ(received.size(), 2 * kPerSender);
  std::uint32_t next[3] = {0, 0, 0};
  for (const Bytes& message : received) {
    ASSERT_GE(message.size(), 6u);
    const std::uint8_t id = message[1];
    ASSERT_TRUE(id == 1 || id == 2);
    const std::uint32_t sequence = test::SequenceOf(message.data());
    ASSERT_EQ(sequence, next[id]) << "sender " << int(id);  // each sender's order kept
    ASSERT_EQ(message, test::TaggedSysEx(id, sequence, lengthOf(id, sequence)));
    ++next[id];
  }
}

TEST(LoopbackDriverTest, AMessageLongerThanTheBufferArrivesInBufferSizedPieces) {
  LoopbackDriver driver(kPedal);
  CMidiInPort port(driver);
  ASSERT_EQ(port.Start(), 1);
  const Bytes message = test::SysEx(kInputBufferSize + 1);
  driver.SendToHost(0, message);
  const Bytes small = test::SysEx(15, 9);
  driver.SendToHost(0, small);
  ASSERT_TRUE(driver.WaitIdle());
  const std::vector<Bytes> entries = Drain(port);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], Bytes(message.begin(), message.begin() + kInputBufferSize));
  EXPECT_EQ(entries[0].front(), 0xF0);
  EXPECT_NE(entries[0].back(), 0xF7);
  EXPECT_EQ(entries[1], Bytes{0xF7});
  EXPECT_EQ(entries[2], small);
  EXPECT_EQ(port.Close(), 1);
}

TEST(LoopbackDriverTest, TheDeviceSideAnswersFromInsideItsHandler) {
  LoopbackDriver driver(kPedal);
  driver.SetDeviceHandler([&](std::uint32_t, const std::uint8_t* data, std::size_t length) {
    Bytes reply(data, data + length);
    reply[1] ^= 0x01;
    driver.SendToHost(0, reply);
  });
  CMidiOutPort out(driver);
  CMidiInPort in(driver);
  ASSERT_EQ(out.Open(0), 1);
  ASSERT_EQ(in.Start(), 1);
  const Bytes request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  ASSERT_EQ(out.SendLong(request.data(), request.size()), 1);
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_EQ(Drain(in), (std::vector<Bytes>{{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}}));
}

// A broken message comes back as an error report in the only lent buffer;
// the port lends it again, so the answers after it still arrive, and the
// broken bytes are never taken for an answer.
TEST(LoopbackDriverTest, ABrokenMessageIsNotQueuedAndTheAnswersAfterItStillArrive) {
  LoopbackDriver driver(kPedal);
  const Bytes answer = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x41, 0x5F, 0xF7};
  driver.SetDeviceHandler([&](std::uint32_t, const std::uint8_t*, std::size_t) {
    driver.SendBrokenToHost(0, Bytes{0xF0, 0x7E, 0x00, 0x06});
    driver.SendBrokenToHost(0, test::SysEx(kInputBufferSize));  // all but its end fills the buffer
    driver.SendToHost(0, answer);
  });
  CMidiOutPort out(driver);
  CMidiInPort in(driver);
  ASSERT_EQ(out.Open(0), 1);
  ASSERT_EQ(in.Start(), 1);
  const Bytes request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  ASSERT_EQ(out.SendLong(request.data(), request.size()), 1);
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_EQ(Drain(in), std::vector<Bytes>{answer});
  EXPECT_EQ(in.Close(), 1);
}

TEST(LoopbackDriverTest, BytesWithNoBufferToGoToAreLostAndShortMessagesQueueNothing) {
  LoopbackDriver driver(kPedal);
  CMidiInPort port(driver);
  driver.SendToHost(0, test::SysEx(10, 1));  // not started yet
  ASSERT_TRUE(driver.WaitIdle());
  ASSERT_EQ(port.Start(), 1);
  driver.SendToHost(0, Bytes{0x90, 0x40, 0x7F});  // a note: not kept, as on a real port
  const Bytes delayed = test::SysEx(12, 2);
  const Bytes prompt = test::SysEx(13, 3);
  driver.SendToHost(0, delayed, 20);
  driver.SendToHost(0, prompt);  // queued later: never overtakes
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_EQ(Drain(port), (std::vector<Bytes>{delayed, prompt}));

  ASSERT_EQ(port.Close(), 1);
  driver.SendToHost(0, test::SysEx(14, 4));  // closed: lost
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_FALSE(port.GetFirstMessage());
}

// The device side's bytes are read as a real port's: several messages in
// one send are several entries; a note before them and a clock tick inside
// one are not kept.
TEST(LoopbackDriverTest, BytesAreReadAsARealPortReadsThem) {
  LoopbackDriver driver(kPedal);
  CMidiInPort port(driver);
  ASSERT_EQ(port.Start(), 1);
  const Bytes first = test::SysEx(10, 1);
  const Bytes second = test::SysEx(12, 2);
  Bytes sent = {0x90, 0x40, 0x7F};
  sent.insert(sent.end(), first.begin(), first.end());
  sent.insert(sent.end(), second.begin(), second.begin() + 3);
  sent.push_back(0xF8);
  sent.insert(sent.end(), second.begin() + 3, second.end());
  driver.SendToHost(0, sent);
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_EQ(Drain(port), (std::vector<Bytes>{first, second}));
  EXPECT_EQ(port.Close(), 1);
}

TEST(LoopbackDriverTest, AnUnpluggedDeviceVanishesAndThePortsStillCloseCleanly) {
  LoopbackDriver driver(kPedal);
  int handled = 0;
  driver.SetDeviceHandler([&](std::uint32_t, const std::uint8_t*, std::size_t) { ++handled; });
  CMidiOutPort out(driver);
  CMidiInPort in(driver);
  ASSERT_EQ(out.Open(0), 1);
  ASSERT_EQ(in.Start(), 1);
  char name[260];
  out.GetDeviceName(0, name);
  EXPECT_STREQ(name, kPedal);

  driver.Unplug();
  const Bytes message = test::SysEx(8);
  EXPECT_EQ(out.SendLong(message.data(), message.size()), 0);
  EXPECT_EQ(handled, 0);
  driver.SendToHost(0, message);
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_FALSE(in.GetFirstMessage());
  EXPECT_EQ(out.GetDeviceCount(), 0u);
  EXPECT_EQ(in.GetDeviceCount(), 0u);
  in.GetDeviceName(0, name);
  EXPECT_STREQ(name, "");

  EXPECT_EQ(out.Close(), 1);
  EXPECT_EQ(in.Close(), 1);
  EXPECT_EQ(out.Open(0), 0);
  EXPECT_EQ(in.Start(), 0);
}

// The same header rules as the platform drivers: an empty message is refused
// when prepared, a header still queued cannot be sent again, and a send to a
// vanished device leaves the header neither queued nor done.
TEST(LoopbackDriverTest, OutputHeadersFollowThePlatformDriversRules) {
  LoopbackDriver driver(kPedal);
  MidiHandle out = 0;
  ASSERT_EQ(driver.OutOpen(&out, 0), kMmNoError);
  std::uint8_t bytes[] = {0xF0, 0x01, 0xF7};
  constexpr std::uint32_t kQueuedOrDone = kMidiHeaderInQueue | kMidiHeaderDone;

  MidiHeader empty;
  empty.data = bytes;
  EXPECT_EQ(driver.OutPrepareHeader(out, &empty, kMidiHeaderSize), kMmInvalidParam);
  MidiHeader none;
  EXPECT_EQ(driver.OutPrepareHeader(out, &none, kMidiHeaderSize), kMmInvalidParam);

  MidiHeader header;
  header.data = bytes;
  header.bufferLength = sizeof bytes;
  ASSERT_EQ(driver.OutPrepareHeader(out, &header, kMidiHeaderSize), kMmNoError);
  int handled = 0;
  MmResult again = kMmNoError;
  driver.SetDeviceHandler([&](std::uint32_t, const std::uint8_t*, std::size_t) {
    if (++handled == 1) again = driver.OutLongMsg(out, &header, kMidiHeaderSize);  // still queued
  });
  EXPECT_EQ(driver.OutLongMsg(out, &header, kMidiHeaderSize), kMmNoError);
  EXPECT_EQ(again, kMidiStillPlaying);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(header.flags.load() & kQueuedOrDone, kMidiHeaderDone);

  driver.Unplug();
  EXPECT_EQ(driver.OutLongMsg(out, &header, kMidiHeaderSize), kMmNoDriver);
  EXPECT_EQ(header.flags.load() & kQueuedOrDone, 0u);
  EXPECT_EQ(driver.OutUnprepareHeader(out, &header, kMidiHeaderSize), kMmNoError);
  EXPECT_EQ(driver.OutClose(out), kMmNoError);
  EXPECT_EQ(driver.OutClose(out), kMmInvalidHandle);
}

TEST(LoopbackDriverTest, ClosingAndRestartingWhileInputFlowsKeepsEveryEntryWhole) {
  // The UI thread closes and restarts the port while the device keeps sending
  // and the dispatcher drains: entries that arrive are whole messages, and
  // Close never frees the buffer under a hand-back in progress.
  LoopbackDriver driver(kPedal);
  CMidiInPort port(driver);
  ASSERT_EQ(port.Start(), 1);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    for (std::uint32_t i = 0; !stop.load(); ++i) {
      driver.SendToHost(0, test::TaggedSysEx(3, i, 6 + i % 300));
      if (i % 64 == 0) driver.WaitIdle();  // keep the backlog small
    }
  });
  std::atomic<std::uint32_t> corrupt{0};
  std::atomic<std::uint32_t> entries{0};
  std::thread dispatcher([&] {
    while (!stop.load()) {
      if (SysExView view = port.GetFirstMessage()) {
        const std::uint32_t sequence = test::SequenceOf(view.data);
        const Bytes expected = test::TaggedSysEx(3, sequence, 6 + sequence % 300);
        if (view.length != expected.size() || !std::equal(expected.begin(), expected.end(), view.data)) {
          ++corrupt;
        }
        port.RemoveFirstMessage();
        ++entries;
      }
    }
  });
  for (int round = 0; round < 300 || entries.load() < 50; ++round) {
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.Start(), 1);
  }
  EXPECT_EQ(port.Close(), 1);
  stop = true;
  device.join();
  dispatcher.join();
  ASSERT_TRUE(driver.WaitIdle());
  EXPECT_EQ(corrupt.load(), 0u);
}

// A device that sends without pause: deliveries follow one another with no
// gap, and closing the port, which waits for the one in progress, still ends.
TEST(LoopbackDriverTest, ClosingEndsUnderAFloodThatNeverLetsUp) {
  LoopbackDriver driver(kPedal);
  CMidiInPort port(driver);
  ASSERT_EQ(port.Start(), 1);
  const Bytes message = test::SysEx(16);
  for (int i = 0; i < 20000; ++i) driver.SendToHost(0, message);  // a backlog that is always due
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop.load()) driver.SendToHost(0, message);
  });
  EXPECT_EQ(port.Close(), 1);  // a hang here is the test's time-out
  stop = true;
  device.join();
}

}  // namespace
}  // namespace kv::midi
