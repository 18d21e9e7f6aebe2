// The diagnostic log: one time-stamped line per reported failure, appended
// to "TEST_LOG.txt" in the current directory only when that file exists.
// A port that did not open because another program holds it adds a second
// line, a reason, in the same form.
#pragma once

#include <cstdint>

namespace kv {

// The UTC clock, to the second, behind a seam so tests can fix the time.
class LogClock {
 public:
  virtual std::int64_t UtcSeconds() const = 0;  // seconds since 1970-01-01 00:00:00 UTC

 protected:
  ~LogClock() = default;
};

// The system's UTC clock; lives as long as the program.
const LogClock& SystemLogClock();

// Appends entry `number` (0 to 6), stamped with the system clock, when the
// log file exists; every failure is silent. Any thread: lines written at
// once never overwrite each other.
void WriteLogEntry(int number);
// The same, stamped with `clock`.
void WriteLogEntry(int number, const LogClock& clock);

// The line for `number` at `utcSeconds` (UTC+9 applied), with its newline,
// into `out` (at least 100 bytes). Returns the length.
int ComposeLogLine(char* out, int number, std::int64_t utcSeconds);

// The text of entry `number`, or "" for a number outside 0..6. Never null.
const char* LogEntryText(int number);

// Reasons 0 and 1 (log_reason in text_numbers.h), each a line of its own in
// the entries' form. Every failure is silent.
void WriteLogReason(int reason);
// The same, stamped with `clock`.
void WriteLogReason(int reason, const LogClock& clock);
// The text of reason `reason`, or "" for another number. Never null.
const char* LogReasonText(int reason);

}  // namespace kv
