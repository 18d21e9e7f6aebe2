// How a simulated pedal misbehaves: the model it reports, its answer to the
// update-mode request, and faults injected into chosen erase requests and
// write chunks. Parsed from the same command-line options wherever the
// simulator is hosted.
//
// Counting: write chunk INDEX and erase request INDEX count distinct
// messages of one update run from 0, in the order they first arrive. A
// write-data message for the same address as the write-data message before it
// is a repeat and keeps its index; likewise an erase request for the same
// address and size as the erase request before it. Both counts, and every
// fault's budget, start afresh with each update-mode request, so every run
// against one pedal meets the same scenario.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "options/option_reader.h"

namespace kv::sim {

// The plan writes 1,908 chunks and sends 5 erase requests; an index beyond
// those would never fire, so the options refuse it.
constexpr std::uint32_t kPlanChunkCount = 1908;
constexpr std::uint32_t kPlanEraseCount = 5;
constexpr std::uint32_t kMaxReplyDelayMs = 60000;
constexpr std::uint32_t kForever = 0xFFFFFFFFu;

// One injected fault: the next `count` arrivals of message `index` are
// answered with `status` (without being carried out), or not answered at all
// (`drop`). Faults for the same index apply in the order they were given.
struct Fault {
  std::uint32_t index = 0;
  bool drop = false;
  std::uint8_t status = 0;
  std::uint32_t count = 1;  // kForever: every arrival

  bool operator==(const Fault&) const = default;
};

// The answer to the first send of message `index` arrives `delayMs` late;
// the pedal works in order, so every answer after it waits behind it.
struct LateAnswer {
  std::uint32_t index = 0;
  std::uint32_t delayMs = 0;

  bool operator==(const LateAnswer&) const = default;
};

// Message `index` is first answered with an unsolicited `status` at once,
// then with its real answer as usual: one answer too many.
struct ExtraStatus {
  std::uint32_t index = 0;
  std::uint8_t status = 0;

  bool operator==(const ExtraStatus&) const = default;
};

constexpr std::uint32_t kMaxFloodPerSecond = 100000;
constexpr std::uint32_t kMaxJunkBytes = 1000000;

struct Scenario {
  std::uint8_t model = 0x5F;          // byte 6 of the identity reply, byte 3 of vendor messages
  std::uint8_t updateModeStatus = 0;  // 11: not in firmware update mode
  bool silent = false;                // answers nothing at all
  std::vector<Fault> chunkFaults;
  std::vector<Fault> eraseFaults;
  bool noFinishReply = false;
  std::uint32_t replyDelayMs = 0;
  std::vector<LateAnswer> lateChunks;
  std::vector<LateAnswer> lateErases;
  std::uint32_t lateFinishMs = 0;
  // From the first arrival of message `index` on, every answer of the pedal
  // (to any message) takes `delayMs` longer, as a pedal busy writing its
  // flash does; entries add up.
  std::vector<LateAnswer> slowFromChunk;
  std::vector<LateAnswer> slowFromErase;
  std::vector<ExtraStatus> extraChunkStatus;
  std::vector<ExtraStatus> extraEraseStatus;
  // The answer to the first arrival of message `index` is sent a second
  // time, `delayMs` after the first.
  std::vector<LateAnswer> twiceChunk;
  std::vector<LateAnswer> twiceErase;
  std::vector<std::uint32_t> twiceUpdateModeMs;  // at most one entry
  // Before every answer, a SysEx for nobody (manufacturer 0x7D) of this many
  // bytes, sent in pieces as a slow link would; 0: none.
  std::uint32_t junkBytes = 0;
  std::uint32_t floodRequestsPerSecond = 0;  // the pedal's own identity requests
  std::string transcriptPath;                // empty: no transcript

  bool operator==(const Scenario&) const = default;
};

enum class OptionResult {
  kNotScenarioOption,  // args[i] is none of the options below; i unchanged
  kConsumed,           // the option and its value were taken; i moved past them
  kError,              // malformed; `error` says why
};

// Looks at args[i], by the rules of options/option_reader.h, as `spelling`
// names the options.
OptionResult ParseScenarioOption(std::span<const char* const> args, std::size_t& i, Scenario& scenario,
                                 std::string& error,
                                 const options::Spelling& spelling = options::kCommandLine);

// The options' table, for a program that reads them beside its own.
std::span<const options::Option<Scenario>> ScenarioOptionTable();

// The options' description for a program's --help, one option per line.
const char* ScenarioOptionsHelp();

// Reads "0x..." as hexadecimal and plain digits as decimal; no sign, no
// blanks. False when the text is not such a number or exceeds `max`.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t& value);

}  // namespace kv::sim
