/*
 * Reads the process's CPU time, kernel plus user, and its peak working set from Windows, giving 0
 * when a call fails.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "bench/process_usage.h"

namespace kv::bench {

namespace {

double Ms(const FILETIME& time) {
  ULARGE_INTEGER ticks;  // 100 ns each
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  // FILETIME counts 100 ns ticks, so 10,000 make a millisecond: 25,000,000 ticks give 2,500 ms.
  return static_cast<double>(ticks.QuadPart) / 1e4;
}

}  // namespace

double ProcessCpuMs() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) == 0) {
    return 0.0;
  }
  return Ms(kernel) + Ms(user);
}

std::int64_t PeakResidentKb() {
  PROCESS_MEMORY_COUNTERS counters{};
  // The structure's own size must be set in cb.
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) {
    return 0;
  }
  // Bytes to kilobytes, rounded down.
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace kv::bench
