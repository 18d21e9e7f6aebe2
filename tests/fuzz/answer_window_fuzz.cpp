// The worker's answer window (engine/answer_window.h) with answers, aborts
// and a device gone at any moment, driven on one thread: every wait is given
// no time, so each returns what the signal holds at once and a run is the
// same every time.
//
// What is checked, against a count kept here as the header describes it:
// - a wait takes only an answer numbered beyond what it has taken, and then
//   the newest one, with that answer's status;
// - in a strict window, an answer beyond the sends made is an overtaking
//   (Await, Settle, Listen) and the next window says so (Next);
// - an abort ends every wait until the signal is reset; a device gone ends
//   them as their time-outs would.
#include <cstddef>
#include <cstdint>

#include "engine/answer_window.h"
#include "engine/protocol_words.h"
#include "engine/reply_signal.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The window as the header describes it.
struct Expected {
  std::uint32_t count = 0;  // answers recorded
  std::int32_t status = 0;  // the newest one's
  std::uint32_t base = 0;
  std::uint32_t sends = 0;
  std::uint32_t taken = 0;
  bool strict = false;
  bool aborted = false;

  std::uint32_t End() const { return base + sends; }
  // One wait, as WaitForAnswer makes it.
  kv::AnswerResult Wait() {
    if (aborted) return {kv::AnswerOutcome::kAborted, 0};
    if (count <= taken) return {kv::AnswerOutcome::kTimedOut, 0};
    if (strict && count > End()) return {kv::AnswerOutcome::kOvertaken, status};
    taken = count;
    return {kv::AnswerOutcome::kAnswered, status};
  }
};

void CheckSame(const kv::AnswerResult& got, const kv::AnswerResult& expected) {
  KV_FUZZ_CHECK(got.outcome == expected.outcome);
  if (got.outcome == kv::AnswerOutcome::kAnswered || got.outcome == kv::AnswerOutcome::kOvertaken)
    KV_FUZZ_CHECK(got.status == expected.status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  fuzz::FuzzInput input(data, size);
  ReplySignal signal;
  AnswerWindow window(signal);
  Expected e;
  while (!input.Empty()) {
    const std::uint8_t op = input.Byte();
    switch (op & 0x0F) {
      case 0:
      case 1:
      case 2: {  // the pedal answers (the dispatcher records a status)
        const std::int32_t code = input.Byte() & 0x7F;
        signal.Record(code);
        ++e.count;
        e.status = code;
        break;
      }
      case 3:
        window.Begin();
        e.base = e.taken = e.count;
        e.sends = 0;
        e.strict = false;
        break;
      case 4: {
        const bool fine = window.Next();
        KV_FUZZ_CHECK(fine == !(e.strict && e.count > e.End()));
        e.base = e.taken = e.count;
        e.sends = 0;
        e.strict = true;
        break;
      }
      case 5:
      case 6:
        window.Sent();
        ++e.sends;
        break;
      case 7:
        CheckSame(window.Await(0), e.Wait());
        break;
      case 8: {
        AnswerResult newest;
        AnswerResult last;
        while (e.taken < e.End()) {
          last = e.Wait();
          if (last.outcome != AnswerOutcome::kAnswered) break;
          newest = last;
        }
        const AnswerResult expected =
            last.outcome == AnswerOutcome::kAnswered || last.outcome == AnswerOutcome::kTimedOut ? newest
                                                                                                 : last;
        CheckSame(window.Settle(0), expected);
        break;
      }
      case 9: {
        AnswerResult expected{AnswerOutcome::kTimedOut, 0};
        if (e.strict) {
          if (e.aborted) {
            expected = {AnswerOutcome::kAborted, 0};
          } else if (e.count > e.End()) {
            expected = {AnswerOutcome::kOvertaken, e.status};
          }
        }
        CheckSame(window.Listen(0, 0), expected);
        break;
      }
      case 10:
        signal.Abort();  // as the dialog's closing and Ctrl+C end the worker's waits
        e.aborted = true;
        KV_FUZZ_CHECK(signal.Aborted());
        break;
      case 11:
        signal.SetDeviceGone();
        KV_FUZZ_CHECK(signal.DeviceGone());
        break;
      case 12:
        signal.Reset();
        e.aborted = false;
        KV_FUZZ_CHECK(!signal.DeviceGone());
        break;
      default:
        KV_FUZZ_CHECK(signal.AnswerCount() == e.count);
        break;
    }
  }
  return 0;
}
