#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>

#include "cli/termination_watch.h"

namespace kv::cli {

namespace {

// The console calls its handler with no context of ours, on a thread it
// starts for the event: the one watch of the process is found here.
std::atomic<TerminationWatch*> activeWatch{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  TerminationWatch* watch = activeWatch.load();
  if (watch == nullptr) {
    return FALSE;  // the platform's default: end the program
  }
  watch->Take(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

}  // namespace

TerminationWatch::TerminationWatch() {
  activeWatch.store(this);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TerminationWatch::~TerminationWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  activeWatch.store(nullptr);
}

bool TerminationWatch::StartWatcher() { return true; }

void TerminationWatch::StopWatcher() {}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace kv::cli
