// What every byte-stream driver does the same way, over a fake service:
// numbering and names, the output header's done flag, and input that never
// calls back once closed.
#include "midi/drivers/stream_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

namespace kv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class SendMode { kSucceed, kFail, kWaitForClose };

// FakeOutput stands in for a service's output stream and records every message passed to Send. In
// kWaitForClose mode, Send marks itself waiting and then blocks until Close or Abort arrives.
// AwaitWaitingSend lets a test act only after that send is really blocked.
class FakeOutput final : public OutputStream {
 public:
  explicit FakeOutput(SendMode mode) : mode_(mode) {}
  MmResult Send(const std::uint8_t* data, std::size_t length) override {
    std::unique_lock lock(mutex_);
    sent_.emplace_back(data, data + length);
    if (mode_ == SendMode::kWaitForClose) {
      waiting_ = true;
      changed_.notify_all();
      // The send stays blocked until either flag is set, so only the driver's close or reset can
      // end it.
      changed_.wait(lock, [this] { return closed_ || aborted_; });
      // Only aborted_ is cleared, so a later send after a reset blocks again, while closed_ stays
      // set and makes every later send return at once.
      aborted_ = false;
      // A send ended by close or reset reports an error: the message was never sent.
      return kMmError;
    }
    return mode_ == SendMode::kSucceed ? kMmNoError : kMmError;
  }
  void Abort() override {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    changed_.notify_all();
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // waiting_ is set inside Send under the same mutex before Send starts waiting, so when this
  // returns the send is parked and the test's close or reset cannot arrive before it.
  void AwaitWaitingSend() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }

 private:
  SendMode mode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool closed_ = false;
  bool aborted_ = false;
  std::vector<Bytes> sent_;
};

// Feeds its input from a thread of its own, as a service's reader would.
class FakeInput final : public InputStream {
 public:
  // reader_ is declared last, so the thread starts only after input_, the mutex, the condition
  // variable and the queue exist, because members are built in declaration order.
  FakeInput(MidiHandle handle, MidiInCallback callback, std::uintptr_t instance)
      : input_(handle, callback, instance), reader_([this] { Read(); }) {}
  ~FakeInput() override { Close(); }
  LentBufferInput& Input() override { return input_; }
  // Close is called again by the destructor; the second join is skipped because the thread is no
  // longer joinable. Once Close returns, no Feed is running, so this stream makes no more
  // callbacks.
  void Close() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
  }
  void Deliver(Bytes bytes) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(bytes));
    changed_.notify_all();
  }

 private:
  void Read() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      // stopping_ is checked before the queue, so bytes still pending at close are dropped rather
      // than fed.
      if (stopping_) return;
      Bytes bytes = std::move(pending_.front());
      pending_.pop_front();
      // The lock is released during Feed so Deliver and Close can proceed while a callback runs.
      // Close still waits, through join, for a Feed already in progress.
      lock.unlock();
      input_.Feed(bytes.data(), bytes.size());
      lock.lock();
    }
  }

  LentBufferInput input_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> pending_;
  bool stopping_ = false;
  std::thread reader_;
};

// FakeService returns ports afresh on each listing. It records each opened address in order and
// keeps the latest streams so tests can reach them.
class FakeService final : public StreamDriver {
 public:
  std::vector<ListedPort> ports;
  SendMode sendMode = SendMode::kSucceed;
  std::vector<std::string> opened;
  std::shared_ptr<FakeOutput> lastOutput;
  std::shared_ptr<FakeInput> lastInput;

 protected:
  std::vector<ListedPort> ListPorts(bool) override { return ports; }
  MmResult OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) override {
    opened.push_back(address);
    lastOutput = std::make_shared<FakeOutput>(sendMode);
    stream = lastOutput;
    return kMmNoError;
  }
  MmResult OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                     std::uintptr_t instance, std::shared_ptr<InputStream>& stream) override {
    opened.push_back(address);
    lastInput = std::make_shared<FakeInput>(handle, callback, instance);
    stream = lastInput;
    return kMmNoError;
  }
};

// The result of OutGetDevCaps is ignored, so a bad number yields whatever name it left in caps.
std::string OutName(MidiDriver& driver, std::uint32_t device) {
  MidiCaps caps;
  driver.OutGetDevCaps(device, &caps, kMidiOutCapsSize);
  return caps.productName;
}

TEST(StreamDriverTest, NumbersMeanWhatTheLastCountListed) {
  FakeService driver;
  // Both ports share one product name; the second is listed with " (2)" appended.
  driver.ports = {{"hw:1,0,0", {"TARVO KV Series", "hw:1"}}, {"hw:2,0,0", {"TARVO KV Series", "hw:2"}}};
  ASSERT_EQ(driver.OutGetNumDevs(), 2u);
  EXPECT_EQ(OutName(driver, 0), "TARVO KV Series");
  EXPECT_EQ(OutName(driver, 1), "TARVO KV Series (2)");
  MidiCaps caps;
  // The name is filled beforehand so the test can show that a failed query empties it.
  std::snprintf(caps.productName, sizeof caps.productName, "stale");
  EXPECT_EQ(driver.OutGetDevCaps(2, &caps, kMidiOutCapsSize), kMmBadDeviceId);
  EXPECT_STREQ(caps.productName, "");

  // The first pedal goes away after the count: number 1 still opens the one
  // that was listed as 1, until the next count.
  driver.ports.erase(driver.ports.begin());
  MidiHandle handle = 0;
  // Number 1 still resolves through the list from the last count, so it opens hw:2,0,0 although
  // only one port is listed now.
  ASSERT_EQ(driver.OutOpen(&handle, 1), kMmNoError);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(driver.opened.back(), "hw:2,0,0");
  // Counting again rebuilds the numbering: with one port, number 1 is out of range and the handle
  // is set back to 0.
  ASSERT_EQ(driver.OutGetNumDevs(), 1u);
  EXPECT_EQ(driver.OutOpen(&handle, 1), kMmBadDeviceId);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(driver.OutOpen(&handle, 0xFFFFFFFFu), kMmBadDeviceId);
}

TEST(StreamDriverTest, DoneOnlyWhenSent) {
  struct Case {
    SendMode mode;
    MmResult result;
    std::uint32_t flagsAfter;
  };
  // On success the header ends Prepared and Done; on failure it ends only Prepared.
  for (const Case& c : {Case{SendMode::kSucceed, kMmNoError, kMidiHeaderPrepared | kMidiHeaderDone},
                        Case{SendMode::kFail, kMmError, kMidiHeaderPrepared}}) {
    FakeService driver;
    driver.ports = {{"out", {"Out", "out"}}};
    driver.sendMode = c.mode;
    MidiHandle handle = 0;
    ASSERT_EQ(driver.OutOpen(&handle, 0), kMmNoError);
    Bytes message{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    MidiHeader header;
    header.data = message.data();
    header.bufferLength = static_cast<std::uint32_t>(message.size());
    // A header not yet prepared is refused before anything is sent.
    EXPECT_EQ(driver.OutLongMsg(handle, &header, kMidiHeaderSize), kMidiUnprepared);
    ASSERT_EQ(driver.OutPrepareHeader(handle, &header, kMidiHeaderSize), kMmNoError);
    EXPECT_EQ(driver.OutLongMsg(handle, &header, kMidiHeaderSize), c.result);
    EXPECT_EQ(header.flags.load(), c.flagsAfter);
    EXPECT_EQ(driver.OutUnprepareHeader(handle, &header, kMidiHeaderSize), kMmNoError);
    ASSERT_EQ(driver.OutClose(handle), kMmNoError);
    // After OutClose the handle is dead for every call, closing it again included.
    EXPECT_EQ(driver.OutPrepareHeader(handle, &header, kMidiHeaderSize), kMmInvalidHandle);
    EXPECT_EQ(driver.OutLongMsg(handle, &header, kMidiHeaderSize), kMmInvalidHandle);
    EXPECT_EQ(driver.OutClose(handle), kMmInvalidHandle);
  }
}

TEST(StreamDriverTest, CloseOrResetEndsASendStillWaitingAndItFails) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    FakeService driver;
    driver.ports = {{"out", {"Out", "out"}}};
    driver.sendMode = SendMode::kWaitForClose;
    MidiHandle handle = 0;
    ASSERT_EQ(driver.OutOpen(&handle, 0), kMmNoError);
    Bytes message{0xF0, 0x01, 0xF7};
    MidiHeader header;
    header.data = message.data();
    header.bufferLength = 3;
    ASSERT_EQ(driver.OutPrepareHeader(handle, &header, kMidiHeaderSize), kMmNoError);
    // The send runs on its own thread because in this mode it blocks until the close or reset on
    // this one.
    auto sending =
        std::async(std::launch::async, [&] { return driver.OutLongMsg(handle, &header, kMidiHeaderSize); });
    driver.lastOutput->AwaitWaitingSend();
    EXPECT_EQ(reset ? driver.OutReset(handle) : driver.OutClose(handle), kMmNoError);
    EXPECT_EQ(sending.get(), kMmError);
    // A header whose send was cut off is neither Done nor still queued.
    EXPECT_EQ(header.flags.load() & (kMidiHeaderDone | kMidiHeaderInQueue), 0u);
    // A reset leaves the device open: the header can be unprepared on it.
    EXPECT_EQ(driver.OutUnprepareHeader(handle, &header, kMidiHeaderSize),
              reset ? kMmNoError : kMmInvalidHandle);
  }
}

// Counts hand-backs and re-arms like the input port; any callback once
// InClose has returned is a fault.
struct InputWatch {
  MidiDriver* driver = nullptr;
  MidiHandle handle = 0;
  std::atomic<bool> closeReturned{false};
  std::atomic<int> lateCallbacks{0};
  std::atomic<int> messages{0};
  std::mutex mutex;
  std::vector<std::uint32_t> notices;

  // Callback counts any call made after InClose returned. Notices other than long data are stored
  // under the mutex. A full buffer is counted and added back, so the single buffer keeps cycling.
  static void Callback(MidiHandle, std::uint32_t message, std::uintptr_t instance, std::uintptr_t param1,
                       std::uintptr_t) {
    auto* self = reinterpret_cast<InputWatch*>(instance);
    if (self->closeReturned.load()) ++self->lateCallbacks;
    if (message != kMimLongData) {
      std::lock_guard lock(self->mutex);
      self->notices.push_back(message);
      return;
    }
    auto* header = reinterpret_cast<MidiHeader*>(param1);
    // A buffer handed back with nothing recorded is not added again, so it stays with the test.
    if (header->bytesRecorded == 0) return;
    ++self->messages;
    self->driver->InAddBuffer(self->handle, header, kMidiHeaderSize);
  }
};

TEST(StreamDriverTest, NoCallbackAfterInCloseAndNoBufferKept) {
  FakeService driver;
  driver.ports = {{"in", {"In", "in"}}};
  ASSERT_EQ(driver.InGetNumDevs(), 1u);
  InputWatch watch;
  watch.driver = &driver;
  // Without the callback-function flag and an instance, the open is refused with kMmInvalidParam.
  EXPECT_EQ(driver.InOpen(&watch.handle, 0, &InputWatch::Callback, 0, 0), kMmInvalidParam);
  ASSERT_EQ(driver.InOpen(&watch.handle, 0, &InputWatch::Callback, reinterpret_cast<std::uintptr_t>(&watch),
                          kCallbackFunction),
            kMmNoError);
  // A single 16-byte buffer is the only one lent.
  Bytes storage(16);
  MidiHeader header;
  header.data = storage.data();
  header.bufferLength = 16;
  ASSERT_EQ(driver.InPrepareHeader(watch.handle, &header, kMidiHeaderSize), kMmNoError);
  ASSERT_EQ(driver.InAddBuffer(watch.handle, &header, kMidiHeaderSize), kMmNoError);
  ASSERT_EQ(driver.InStart(watch.handle), kMmNoError);
  // Each delivery holds one whole SysEx and the start of another, so the reader is still feeding
  // when InClose runs.
  for (int i = 0; i < 200; ++i) driver.lastInput->Deliver({0xF0, 0x01, 0x02, 0xF7, 0xF0, 0x03});
  while (watch.messages.load() == 0) std::this_thread::yield();

  // Closed while the reader still delivers: the buffer comes home first.
  ASSERT_EQ(driver.InClose(watch.handle), kMmNoError);
  // The flag is set only after InClose has returned, so only callbacks after the close count as
  // late.
  watch.closeReturned.store(true);
  EXPECT_EQ(header.flags.load() & kMidiHeaderInQueue, 0u);
  // This drops the test's reference to the stream; if it is the last one, the destructor's Close
  // joins the reader before lateCallbacks is read.
  driver.lastInput.reset();
  EXPECT_EQ(watch.lateCallbacks.load(), 0);
  std::lock_guard lock(watch.mutex);
  // At least the open and close notices must be present, with open first and close last.
  ASSERT_GE(watch.notices.size(), 2u);
  EXPECT_EQ(watch.notices.front(), kMimOpen);
  EXPECT_EQ(watch.notices.back(), kMimClose);
  // After InClose the handle is refused.
  EXPECT_EQ(driver.InStart(watch.handle), kMmInvalidHandle);
}

}  // namespace
}  // namespace kv::midi
