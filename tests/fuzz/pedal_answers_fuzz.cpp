// What a pedal may send at any time, as any driver may hand it back (whole
// messages, pieces, error reports, counts the buffer cannot hold, a device
// that goes), through the input port (midi/midi_in_port.h), the answer
// dispatcher (engine/answer_dispatcher.h) and the reply signal.
//
// What is checked, as those headers promise it:
// - the queue holds at most kMaxQueuedMessages entries, each 1 to
//   kInputBufferSize bytes, and a poll takes only what was queued when it
//   began;
// - a recorded answer's status and an identity reply's model are bytes the
//   message holds before its end: a message too short for them is dropped;
// - everything the host sends back is one whole message: F0, 7-bit data, F7;
//   at most one answer for each message polled;
// - once the device has gone and a poll has run, the signal says so.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/give_way_rule.h"
#include "engine/protocol_times.h"
#include "engine/silent_observer.h"
#include "engine/update_engine.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/recording_driver.h"

namespace {

class NoImages final : public kv::ImageSource {
 public:
  kv::ImageBytes Find(std::int32_t) const override { return {}; }
};

// True when `value` stands at position `at` of `m`, before any end marker.
bool HeldBeforeEnd(const std::vector<std::uint8_t>& m, std::size_t at, std::int32_t value) {
  for (std::size_t i = 0; i < m.size() && i <= at; ++i) {
    if (m[i] == 0xF7) return false;
    if (i == at) return m[i] == value;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  fuzz::FuzzInput input(data, size);
  midi::RecordingDriver driver;
  midi::CMidiOutPort out(driver);
  midi::CMidiInPort in(driver, &MayGiveWay);
  SilentObserver observer;
  NoImages images;
  UpdateEngine engine(out, in, observer, ScaledTimes(100), images);
  KV_FUZZ_CHECK(out.Open(0) == 1);
  in.SetDeviceIndex(0);
  KV_FUZZ_CHECK(in.Start() == 1);
  engine.ModelId.store(input.Byte() & 0x7F);

  std::vector<std::vector<std::uint8_t>> queued;  // what the port took, oldest first
  bool exact = true;                              // `queued` is what the port holds
  bool gone = false;
  while (!input.Empty()) {
    const std::uint8_t op = input.Byte();
    switch (op & 0x07) {
      case 0:
      case 1:
      case 2: {  // a message (or piece) of up to 8 KiB, handed back whole
        std::size_t length = op >> 3;
        if (length == 31) length = input.Word() % (midi::kInputBufferSize + 1);
        std::size_t taken = 0;
        const std::uint8_t* run = input.Run(length, taken);
        std::vector<std::uint8_t> bytes(run, run + taken);
        const std::size_t before = in.QueuedCount();
        const std::uint64_t droppedBefore = in.DroppedCount();
        // An empty hand-back leaves the buffer home until the port starts
        // again: then nothing is lent.
        if (driver.HandBack(bytes) && !bytes.empty()) {
          KV_FUZZ_CHECK(in.QueuedCount() == before + 1 || in.DroppedCount() > droppedBefore);
          if (in.DroppedCount() != droppedBefore) exact = false;
          queued.push_back(bytes);
        }
        break;
      }
      case 3: {  // a driver that counts more than it was lent, or forgets the done flag
        std::size_t taken = 0;
        const std::uint8_t* run = input.Run(op >> 3, taken);
        const std::uint32_t recorded = input.Word() * 2u;
        driver.HandBack(std::vector<std::uint8_t>(run, run + taken), recorded, (op & 0x80) != 0);
        exact = false;
        break;
      }
      case 4: {  // a message cut short, handed back as an error
        std::size_t taken = 0;
        const std::uint8_t* run = input.Run(op >> 3, taken);
        driver.HandBackError(std::vector<std::uint8_t>(run, run + taken));
        break;
      }
      case 5:
        driver.Report(midi::kMimDeviceGone, 0, 0);
        gone = true;
        break;
      case 6:
        if ((op & 0x08) != 0) {
          engine.ModelId.store(op >> 4);
        } else {  // the port closed and started again (the queue stays)
          in.Close();
          KV_FUZZ_CHECK(in.Start() == 1);
          gone = false;
        }
        break;
      default: {  // the timer's tick
        const std::size_t sentBefore = driver.SentMessages().size();
        const std::uint32_t answersBefore = engine.Signal().AnswerCount();
        const std::size_t queuedBefore = in.QueuedCount();
        const std::vector<std::uint8_t> only =
            exact && queuedBefore == 1 && queued.size() == 1 ? queued.front() : std::vector<std::uint8_t>{};
        engine.PollReplies();
        KV_FUZZ_CHECK(in.QueuedCount() == 0);  // nothing arrives meanwhile here
        const std::vector<std::vector<std::uint8_t>> sent = driver.SentMessages();
        KV_FUZZ_CHECK(sent.size() - sentBefore <= queuedBefore);
        for (std::size_t s = sentBefore; s < sent.size(); ++s) {
          const auto& m = sent[s];
          KV_FUZZ_CHECK(m.size() >= 2 && m.front() == 0xF0 && m.back() == 0xF7);
          for (std::size_t i = 1; i + 1 < m.size(); ++i) KV_FUZZ_CHECK(m[i] < 0x80);
        }
        const std::uint32_t answers = engine.Signal().AnswerCount();
        KV_FUZZ_CHECK(answers - answersBefore <= queuedBefore);
        if (!only.empty() && answers != answersBefore) {
          // One message, one answer: its status or model is a byte it holds.
          const std::int32_t status =
              engine.Signal().WaitBeyond(answersBefore, std::chrono::steady_clock::time_point::min()).status;
          const bool identity = only.size() > 1 && only[1] == 0x7E;
          if (identity) {
            KV_FUZZ_CHECK(HeldBeforeEnd(only, 6, engine.Signal().detectedModel.load()));
          } else if (only.size() > 4 && only[4] == 0x00) {
            KV_FUZZ_CHECK(HeldBeforeEnd(only, 5, status));
          }
        }
        queued.clear();
        exact = true;
        if (gone) KV_FUZZ_CHECK(engine.Signal().DeviceGone());
        break;
      }
    }
    KV_FUZZ_CHECK(in.QueuedCount() <= midi::kMaxQueuedMessages);
    const midi::SysExView head = in.GetFirstMessage();
    if (head) KV_FUZZ_CHECK(head.length >= 1 && head.length <= midi::kInputBufferSize);
  }
  in.Close();
  out.Close();
  return 0;
}
