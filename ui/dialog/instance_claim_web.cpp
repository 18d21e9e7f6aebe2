// Instance claims in the browser as Web Locks: a lock of the claim's name,
// asked for only if it is free, is visible to every tab of the same origin
// in the same browser profile (the copies one user runs), is granted or
// refused in one step, and the browser releases it when the tab that holds
// it closes, however it closes.
//
// Locks are asked for on the page's main thread and answered later; the
// claiming thread (the dialog's, never the main thread) waits for the answer.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "ui/dialog/instance_claim.h"

namespace kv {

namespace {

constexpr int kNoAnswerYet = -1;
constexpr int kGranted = 1;

// The lock is held until the page ends; the browser releases it then.
class LockClaim final : public InstanceClaim {};

}  // namespace

std::unique_ptr<InstanceClaim> ClaimInstanceName(const std::string& name) {
  // Written by the main thread once the browser has answered, so this call
  // waits for that answer whatever it is: a request for a free-only lock is
  // answered at once, granted or not, and the main thread never waits.
  alignas(4) std::atomic<std::int32_t> answer{kNoAnswerYet};
  MAIN_THREAD_ASYNC_EM_ASM({ Module.kvClaimLock(UTF8ToString($0), $1); }, name.c_str(), &answer);
  while (answer.load() == kNoAnswerYet) {
    emscripten_futex_wait(&answer, kNoAnswerYet, 100.0);
  }
  if (answer.load() != kGranted) return nullptr;
  return std::unique_ptr<InstanceClaim>(new (std::nothrow) LockClaim());
}

}  // namespace kv
