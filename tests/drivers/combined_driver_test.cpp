// Two drivers behind one numbering, over in-process loopback drivers.
#include "midi/drivers/combined_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "midi/drivers/loopback/driver.h"

namespace kv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// first and second are borrowed views; ownership moves into combined, so they are valid only while
// combined lives.
struct Fixture {
  LoopbackDriver* first = nullptr;
  LoopbackDriver* second = nullptr;
  std::unique_ptr<CombinedDriver> combined;

  Fixture() {
    auto a = std::make_unique<LoopbackDriver>(std::vector<std::string>{"TARVO KV Series", "Synth"},
                                              std::vector<std::string>{"Keyboard"});
    auto b = std::make_unique<LoopbackDriver>(std::vector<std::string>{"TARVO KV Series", "Other"},
                                              std::vector<std::string>{"TARVO KV Series"});
    first = a.get();
    second = b.get();
    // Member order decides numbering: the "ALSA" driver's devices come first, then the "JACK"
    // driver's.
    std::vector<CombinedDriver::Member> members;
    members.push_back({"ALSA", std::move(a)});
    members.push_back({"JACK", std::move(b)});
    combined = std::make_unique<CombinedDriver>(std::move(members));
  }
};

std::vector<std::string> Names(MidiDriver& driver, bool output) {
  std::vector<std::string> names;
  const std::uint32_t count = output ? driver.OutGetNumDevs() : driver.InGetNumDevs();
  for (std::uint32_t i = 0; i < count; ++i) {
    MidiCaps caps;
    if (output) {
      driver.OutGetDevCaps(i, &caps, kMidiOutCapsSize);
    } else {
      driver.InGetDevCaps(i, &caps, kMidiInCapsSize);
    }
    names.emplace_back(caps.productName);
  }
  return names;
}

TEST(CombinedDriverTest, FirstDriversDevicesFirstAndOnlyTheFirstOfANameKeepsIt) {
  Fixture f;
  // Only an output name already listed earlier is suffixed with its member's label. "Other" and
  // both inputs keep their names because no earlier device has them.
  EXPECT_EQ(Names(*f.combined, true),
            (std::vector<std::string>{"TARVO KV Series", "Synth", "TARVO KV Series [JACK]", "Other"}));
  EXPECT_EQ(Names(*f.combined, false), (std::vector<std::string>{"Keyboard", "TARVO KV Series"}));
  MidiCaps caps;
  // Four outputs give valid indexes 0 to 3, so 4 is refused.
  EXPECT_EQ(f.combined->OutGetDevCaps(4, &caps, kMidiOutCapsSize), kMmBadDeviceId);
}

TEST(CombinedDriverTest, OpensAndSendsThroughTheDriverThatListedTheDevice) {
  Fixture f;
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, Bytes>> seenByFirst, seenBySecond;
  f.first->SetDeviceHandler([&](std::uint32_t device, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex);
    seenByFirst.emplace_back(device, Bytes(data, data + length));
  });
  f.second->SetDeviceHandler([&](std::uint32_t device, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex);
    seenBySecond.emplace_back(device, Bytes(data, data + length));
  });
  ASSERT_EQ(f.combined->OutGetNumDevs(), 4u);
  MidiHandle synth = 0;
  MidiHandle other = 0;
  // Combined index 1 is the first driver's device 1, and index 3 is the second driver's device 1.
  ASSERT_EQ(f.combined->OutOpen(&synth, 1), kMmNoError);
  ASSERT_EQ(f.combined->OutOpen(&other, 3), kMmNoError);
  EXPECT_NE(synth, other);

  Bytes message{0xF0, 0x01, 0xF7};
  MidiHeader header;
  header.data = message.data();
  header.bufferLength = 3;
  ASSERT_EQ(f.combined->OutPrepareHeader(other, &header, kMidiHeaderSize), kMmNoError);
  ASSERT_EQ(f.combined->OutLongMsg(other, &header, kMidiHeaderSize), kMmNoError);
  // The done flag is checked right after OutLongMsg returns, so the send must complete before
  // returning.
  EXPECT_NE(header.flags.load() & kMidiHeaderDone, 0u);
  EXPECT_EQ(f.combined->OutUnprepareHeader(other, &header, kMidiHeaderSize), kMmNoError);
  EXPECT_TRUE(seenByFirst.empty());
  ASSERT_EQ(seenBySecond.size(), 1u);
  // The device number seen is 1, the second driver's own index, not the combined index 3.
  EXPECT_EQ(seenBySecond[0], std::make_pair(1u, message));

  EXPECT_EQ(f.combined->OutClose(other), kMmNoError);
  // A closed combined handle is rejected rather than passed on to the member driver.
  EXPECT_EQ(f.combined->OutLongMsg(other, &header, kMidiHeaderSize), kMmInvalidHandle);
  EXPECT_EQ(f.combined->OutClose(synth), kMmNoError);
}

// Collects what one input callback delivers. handle is unused by Callback, which checks nothing
// and only records what arrives.
struct Watch {
  MidiDriver* driver = nullptr;
  std::atomic<MidiHandle> handle{0};
  std::mutex mutex;
  std::vector<MidiHandle> handlesSeen;
  std::vector<Bytes> received;
  static void Callback(MidiHandle handle, std::uint32_t message, std::uintptr_t instance,
                       std::uintptr_t param1, std::uintptr_t) {
    auto* self = reinterpret_cast<Watch*>(instance);
    std::lock_guard lock(self->mutex);
    // Every message is recorded before the type check, so the test can check the handle on all of
    // them, not only on data.
    self->handlesSeen.push_back(handle);
    if (message != kMimLongData) return;
    auto* header = reinterpret_cast<MidiHeader*>(param1);
    // A header handed back empty is not re-armed, so the buffer can settle once input is reset.
    if (header->bytesRecorded == 0) return;
    self->received.emplace_back(header->data, header->data + header->bytesRecorded);
    self->driver->InAddBuffer(handle, header, kMidiHeaderSize);  // re-armed under the handle it was given
  }
};

TEST(CombinedDriverTest, InputCallbacksCarryTheCombinedHandle) {
  Fixture f;
  ASSERT_EQ(f.combined->InGetNumDevs(), 2u);
  // Open the first driver's input too, so the second's handle differs from its own.
  Watch unused;
  unused.driver = f.combined.get();
  MidiHandle keyboard = 0;
  ASSERT_EQ(f.combined->InOpen(&keyboard, 0, &Watch::Callback, reinterpret_cast<std::uintptr_t>(&unused),
                               kCallbackFunction),
            kMmNoError);

  Watch watch;
  watch.driver = f.combined.get();
  MidiHandle pedal = 0;
  ASSERT_EQ(f.combined->InOpen(&pedal, 1, &Watch::Callback, reinterpret_cast<std::uintptr_t>(&watch),
                               kCallbackFunction),
            kMmNoError);
  // The 64-byte buffer holds each 3-byte message, and the callback re-adds it after each one, so
  // one buffer serves both sends.
  Bytes storage(64);
  MidiHeader header;
  header.data = storage.data();
  header.bufferLength = 64;
  ASSERT_EQ(f.combined->InPrepareHeader(pedal, &header, kMidiHeaderSize), kMmNoError);
  ASSERT_EQ(f.combined->InAddBuffer(pedal, &header, kMidiHeaderSize), kMmNoError);
  ASSERT_EQ(f.combined->InStart(pedal), kMmNoError);
  // The second driver's input 0 is combined input 1, the one opened as pedal.
  f.second->SendToHost(0, Bytes{0xF0, 0x01, 0xF7});
  f.second->SendToHost(0, Bytes{0xF0, 0x02, 0xF7});
  // Both deliveries must finish before InStop, or the second message could be lost and received
  // would hold one entry.
  ASSERT_TRUE(f.second->WaitIdle());

  // Stop, reset, unprepare and close run in this order. Reset hands the armed header back, so it
  // can be unprepared.
  ASSERT_EQ(f.combined->InStop(pedal), kMmNoError);
  ASSERT_EQ(f.combined->InReset(pedal), kMmNoError);
  ASSERT_EQ(f.combined->InUnprepareHeader(pedal, &header, kMidiHeaderSize), kMmNoError);
  ASSERT_EQ(f.combined->InClose(pedal), kMmNoError);
  EXPECT_EQ(f.combined->InClose(pedal), kMmInvalidHandle);
  EXPECT_EQ(f.combined->InClose(keyboard), kMmNoError);

  // The lock pairs with the callback's own, so these reads see everything it wrote.
  std::lock_guard lock(watch.mutex);
  EXPECT_EQ(watch.received, (std::vector<Bytes>{{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}));
  ASSERT_FALSE(watch.handlesSeen.empty());
  // Any callback carrying the member driver's own handle would make this fail, including ones for
  // open and close.
  for (MidiHandle seen : watch.handlesSeen) EXPECT_EQ(seen, pedal);
}

}  // namespace
}  // namespace kv::midi
