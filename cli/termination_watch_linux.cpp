/*
 * On Linux, SIGINT and SIGTERM are blocked and then read through a signalfd by a watcher thread,
 * which passes each one to Take. An eventfd lets StopWatcher wake that thread so it can be joined.
 */
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "cli/termination_watch.h"

namespace kv::cli {

namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

TerminationWatch::TerminationWatch() {
  // Blocked in every thread: they stay pending until the watcher reads them.
  const sigset_t set = TerminationSignals();
  // This blocks only the calling thread; threads started afterwards inherit the mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (!StartWatcher()) {
    // No watcher: the signals keep their default action rather than being
    // ignored for good.
    StopWatcher();
    // StopWatcher runs first because one descriptor may already be open when the other failed.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

TerminationWatch::~TerminationWatch() { StopWatcher(); }

bool TerminationWatch::StartWatcher() {
  const sigset_t set = TerminationSignals();
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || wakeFd_ < 0) return false;
  try {
    watcher_ = std::thread([this] {
      pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      for (;;) {
        // The -1 timeout waits indefinitely; a wake on the eventfd ends the loop before any
        // pending signal is read.
        if (poll(fds, 2, -1) < 0) continue;  // interrupted: look again
        if ((fds[1].revents & POLLIN) != 0) return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 && read(signalFd_, &info, sizeof info) == sizeof info) {
          Take(static_cast<int>(info.ssi_signo));
        }
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TerminationWatch::StopWatcher() {
  if (watcher_.joinable()) {
    const std::uint64_t one = 1;
    // An eventfd write takes an 8-byte counter; any write makes the wake descriptor readable, and
    // the watcher returns.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    watcher_.join();
  }
  // Closed only after the join, so the watcher never polls a closed descriptor.
  if (signalFd_ >= 0) close(signalFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  signalFd_ = -1;
  wakeFd_ = -1;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace kv::cli
