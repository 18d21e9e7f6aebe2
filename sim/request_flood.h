// A pedal that keeps asking: sends its own identity request at a steady
// rate, alongside its answers, on a thread of its own, until destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sim/pedal_model.h"

namespace kv::sim {

class RequestFlood {
 public:
  // Nothing is sent when `perSecond` is 0.
  RequestFlood(PedalModel& model, std::uint32_t perSecond);
  ~RequestFlood();
  RequestFlood(const RequestFlood&) = delete;
  RequestFlood& operator=(const RequestFlood&) = delete;

 private:
  void Run(std::uint32_t perSecond);

  PedalModel& model_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kv::sim
