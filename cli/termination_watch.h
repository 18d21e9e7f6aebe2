// Ctrl+C and termination requests. They are taken by a watcher of their own
// instead of handlers that interrupt whatever runs, so an interrupt ends the
// program in every phase: at once while nothing has been sent (listing, port
// opening, a service that no longer answers), in order while an update runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/interrupt_rule.h"

namespace kv::cli {

// The status an interrupt ends the program with: 128 + the signal's number
// (130 SIGINT, 143 SIGTERM), as --help says.
class TerminationWatch final : public InterruptSource {
 public:
  // Make it before any other thread starts, so that every thread inherits
  // the setting (SIGINT and SIGTERM reach only the watcher). One per process.
  TerminationWatch();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // While deferred, the first interrupt is kept for WaitForTermination, so
  // that the run ends in order; a second one ends the program at once,
  // whatever is running. Not deferred (the start): the first one already
  // ends the program at once, with "kv-update: interrupted" on stderr.
  void Defer(bool defer) override;

  // Waits up to `timeout` for a kept interrupt. Returns its signal number
  // (SIGINT 2, SIGTERM 15), or 0.
  int WaitForTermination(std::chrono::milliseconds timeout) override;

  // From the watcher: an interrupt arrived. Ends the program or keeps it.
  void Take(int signal);

 private:
  bool StartWatcher();
  void StopWatcher();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool defer_ = false;
  int taken_ = 0;    // interrupts so far
  int pending_ = 0;  // the kept one, not yet waited for
  int signalFd_ = -1;
  int wakeFd_ = -1;
  std::thread watcher_;
};

bool IsTerminal(std::FILE* stream);

}  // namespace kv::cli
