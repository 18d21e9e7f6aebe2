#include "sim/request_flood.h"

#include <algorithm>
#include <chrono>

namespace kv::sim {

RequestFlood::RequestFlood(PedalModel& model, std::uint32_t perSecond) : model_(model) {
  if (perSecond > 0) {
    thread_ = std::thread([this, perSecond] { Run(perSecond); });
  }
}

RequestFlood::~RequestFlood() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void RequestFlood::Run(std::uint32_t perSecond) {
  using Clock = std::chrono::steady_clock;
  // Paced against the start, in steps of at least a millisecond, so a high
  // rate goes out in small bursts and a slow thread catches up.
  const Clock::time_point start = Clock::now();
  std::uint64_t sent = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const std::uint64_t due = static_cast<std::uint64_t>(elapsed) * perSecond / 1000000 + 1;
    lock.unlock();
    for (; sent < due; ++sent) {
      model_.SendIdentityRequest();
    }
    lock.lock();
    const auto next = start + std::chrono::microseconds(sent * 1000000 / perSecond);
    stop_.wait_until(lock, std::max(next, Clock::now() + std::chrono::milliseconds(1)),
                     [this] { return stopping_; });
  }
}

}  // namespace kv::sim
