/*
 * Turns the simulator's command-line options into a Scenario. One table pairs each option with its
 * value name, help text and a parsing lambda, and both the parser and the help text are read from
 * it. Each lambda splits its value at colons, checks every field against an inclusive range and
 * stores the result, or composes an error naming the option and the field. Index ranges come from
 * the plan's chunk and erase counts, and delays from the shared maximum.
 */
#include "sim/scenario.h"

#include <cstring>
#include <string>
#include <string_view>

#include "options/option_help.h"

namespace kv::sim {

namespace {

// Upper bound for a model byte, update-mode answer or STATUS, so the uint8_t casts below never
// truncate.
constexpr std::uint64_t kMaxDataByte = 0x7F;  // a SysEx data byte
// Upper bound for a fault's COUNT; it stays below kForever, so no COUNT given on the command line
// is taken as every arrival.
constexpr std::uint64_t kMaxCount = 0x7FFFFFFF;

// Splits "a:b:c" into exactly `parts` fields.
bool SplitFields(const std::string& text, std::size_t parts, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t start = 0;
  // Every colon starts a new field and empty fields are kept: "5::3" gives "5", "" and "3", and
  // "5:" gives "5" and "". An empty field then fails in ParseNumber. A text without a colon is a
  // single field.
  for (;;) {
    const std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) {
      break;
    }
    start = colon + 1;
  }
  // A wrong field count is the only failure here; ParseFields turns it into the "needs ... got"
  // message.
  return fields.size() == parts;
}

// Wraps a value in single quotes for error messages, so an empty value still shows up as ''.
std::string Quoted(const std::string& text) {
  std::string quoted(1, '\'');
  quoted.append(text).push_back('\'');
  return quoted;
}

// One colon-separated field: its name, used in messages, and the inclusive range its number must
// lie in.
struct FieldRule {
  const char* name;
  std::uint64_t min;
  std::uint64_t max;
};

// Parses the colon-separated fields of `value` by `rules`; on failure
// composes a message naming the option and the offending field.
bool ParseFields(const char* option, const std::string& value, std::span<const FieldRule> rules,
                 std::vector<std::uint64_t>& out, std::string& error) {
  // Joins the field names into the expected shape, e.g. INDEX:STATUS:COUNT, which is used only in
  // the wrong-field-count message.
  std::string shape;
  for (const FieldRule& rule : rules) {
    if (!shape.empty()) {
      shape.push_back(':');
    }
    shape.append(rule.name);
  }
  std::vector<std::string> fields;
  if (!SplitFields(value, rules.size(), fields)) {
    // For --sim-chunk-status with "5:3" this reads: --sim-chunk-status needs INDEX:STATUS:COUNT,
    // got '5:3'.
    error = std::string(option) + " needs " + shape + ", got " + Quoted(value);
    return false;
  }
  out.clear();
  for (std::size_t k = 0; k < rules.size(); ++k) {
    std::uint64_t number = 0;
    // ParseNumber refuses anything above max, and the min check follows, so a COUNT of 0 fails
    // against its minimum of 1. The first bad field stops the parse.
    if (!ParseNumber(fields[k], rules[k].max, number) || number < rules[k].min) {
      error = std::string(option) + ": " + rules[k].name + " must be a number from " +
              std::to_string(rules[k].min) + " to " + std::to_string(rules[k].max) + ", got " +
              Quoted(fields[k]);
      return false;
    }
    out.push_back(number);
  }
  return true;
}

// INDEX:MS for message kinds counted up to `indexCount`.
bool ParseIndexedDelay(const char* option, const std::string& value, std::uint32_t indexCount,
                       std::uint64_t minMs, std::vector<LateAnswer>& into, std::string& error) {
  std::vector<std::uint64_t> v;
  // INDEX runs from 0 to indexCount - 1, so 0 to 1907 for chunks and 0 to 4 for erases. `minMs` is
  // 1 for late and slow answers and 0 for repeated ones.
  const FieldRule rule[] = {{"INDEX", 0, indexCount - 1}, {"MS", minMs, kMaxReplyDelayMs}};
  if (!ParseFields(option, value, rule, v, error)) return false;
  // Each occurrence appends an entry, so repeating the option for one index adds another delay
  // instead of replacing the first.
  into.push_back({static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1])});
  return true;
}

bool ParseExtraStatus(const char* option, const std::string& value, std::uint32_t indexCount,
                      std::vector<ExtraStatus>& into, std::string& error) {
  std::vector<std::uint64_t> v;
  const FieldRule rule[] = {{"INDEX", 0, indexCount - 1}, {"STATUS", 0, kMaxDataByte}};
  if (!ParseFields(option, value, rule, v, error)) return false;
  into.push_back({static_cast<std::uint32_t>(v[0]), static_cast<std::uint8_t>(v[1])});
  return true;
}

// One number from `min` to `max` into `into`.
template <typename T>
bool ParseOne(const char* option, const char* field, const std::string& value, std::uint64_t min,
              std::uint64_t max, T& into, std::string& error) {
  std::vector<std::uint64_t> v;
  // A single-field rule, so a value containing any colon fails with the "needs FIELD" message.
  // Each caller's max fits its target type T, so the cast does not narrow; for example, the model
  // takes 0 to 0x7F into a uint8_t.
  const FieldRule rule[] = {{field, min, max}};
  if (!ParseFields(option, value, rule, v, error)) return false;
  into = static_cast<T>(v[0]);
  return true;
}

// INDEX:STATUS:COUNT, or INDEX:COUNT for a dropped answer.
bool ParseFault(const char* option, const std::string& value, std::uint32_t indexCount, bool drop,
                std::vector<Fault>& into, std::string& error) {
  std::vector<std::uint64_t> v;
  const FieldRule withStatus[] = {
      {"INDEX", 0, indexCount - 1}, {"STATUS", 0, kMaxDataByte}, {"COUNT", 1, kMaxCount}};
  const FieldRule dropped[] = {{"INDEX", 0, indexCount - 1}, {"COUNT", 1, kMaxCount}};
  // The shape is chosen by `drop`. A dropped answer has no STATUS, so COUNT becomes the second
  // field and the Fault gets status 0.
  const std::span<const FieldRule> rules =
      drop ? std::span<const FieldRule>(dropped) : std::span<const FieldRule>(withStatus);
  if (!ParseFields(option, value, rules, v, error)) {
    return false;
  }
  // For example, --sim-chunk-status 5:3:7 appends {5, false, 3, 7}, and --sim-drop-chunk 5:2
  // appends {5, true, 0, 2}.
  into.push_back(drop ? Fault{static_cast<std::uint32_t>(v[0]), true, 0, static_cast<std::uint32_t>(v[1])}
                      : Fault{static_cast<std::uint32_t>(v[0]), false, static_cast<std::uint8_t>(v[1]),
                              static_cast<std::uint32_t>(v[2])});
  return true;
}

// The parser and the help are both made from this table, so they cannot
// drift apart.
constexpr options::Option<Scenario> kOptions[] = {
    {"--sim-model", "BYTE", "model byte the pedal reports (default 0x5F)",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseOne(o, "BYTE", v, 0, kMaxDataByte, s.model, e);
     }},
    {"--sim-update-mode-status", "N",
     "answer to the update-mode request (default 0;\n"
     "11 = not in firmware update mode)",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseOne(o, "N", v, 0, kMaxDataByte, s.updateModeStatus, e);
     }},
    {"--sim-silent", nullptr, "the pedal answers nothing at all", &options::SetFlag<&Scenario::silent>},
    {"--sim-chunk-status", "INDEX:STATUS:COUNT",
     "write chunk INDEX (0 to 1907, counted over the\n"
     "whole plan) is answered COUNT times with STATUS,\n"
     "without being written, before it is carried out",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // Writes into the same chunkFaults list as --sim-drop-chunk, so status faults and drop
       // faults for one index interleave in the order they were given.
       return ParseFault(o, v, kPlanChunkCount, false, s.chunkFaults, e);
     }},
    {"--sim-drop-chunk", "INDEX:COUNT", "write chunk INDEX goes unanswered COUNT times",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseFault(o, v, kPlanChunkCount, true, s.chunkFaults, e);
     }},
    {"--sim-erase-status", "INDEX:STATUS:COUNT",
     "erase request INDEX (0 to 4) is answered COUNT\n"
     "times with STATUS before it is carried out",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseFault(o, v, kPlanEraseCount, false, s.eraseFaults, e);
     }},
    {"--sim-drop-erase", "INDEX", "erase request INDEX is never answered",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       std::uint32_t index = 0;
       // No COUNT is read. The fault gets kForever, so every arrival of this erase request goes
       // unanswered.
       if (!ParseOne(o, "INDEX", v, 0, kPlanEraseCount - 1, index, e)) return false;
       s.eraseFaults.push_back({index, true, 0, kForever});
       return true;
     }},
    {"--sim-no-finish-reply", nullptr, "the finish request goes unanswered",
     &options::SetFlag<&Scenario::noFinishReply>},
    {"--sim-reply-delay-ms", "N",
     "every answer of the pedal arrives N ms late\n"
     "(0 to 60000)",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // Unlike the list options, a repeated ParseOne option such as this one overwrites the
       // earlier value.
       return ParseOne(o, "N", v, 0, kMaxReplyDelayMs, s.replyDelayMs, e);
     }},
    {"--sim-late-chunk", "INDEX:MS",
     "the answer to the first send of write chunk\n"
     "INDEX arrives MS ms late (1 to 60000); the\n"
     "pedal works in order, so every answer after it\n"
     "waits behind it",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // Late and slow delays start at 1 ms. The --sim-twice options allow 0, which means a repeat
       // sent at once.
       return ParseIndexedDelay(o, v, kPlanChunkCount, 1, s.lateChunks, e);
     }},
    {"--sim-late-erase", "INDEX:MS", "likewise for erase request INDEX",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseIndexedDelay(o, v, kPlanEraseCount, 1, s.lateErases, e);
     }},
    {"--sim-late-finish", "MS", "likewise for the answer to the finish request",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseOne(o, "MS", v, 1, kMaxReplyDelayMs, s.lateFinishMs, e);
     }},
    {"--sim-slow-from-chunk", "INDEX:MS",
     "from the first arrival of write chunk INDEX on,\n"
     "every answer takes MS ms longer (1 to 60000),\n"
     "as a pedal busy writing its flash does",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseIndexedDelay(o, v, kPlanChunkCount, 1, s.slowFromChunk, e);
     }},
    {"--sim-slow-from-erase", "INDEX:MS", "likewise from erase request INDEX on",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseIndexedDelay(o, v, kPlanEraseCount, 1, s.slowFromErase, e);
     }},
    {"--sim-extra-status-chunk", "INDEX:STATUS",
     "write chunk INDEX first gets an unsolicited\n"
     "status STATUS at once, then its real answer",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // The entry is appended, so one index may carry several extra statuses.
       return ParseExtraStatus(o, v, kPlanChunkCount, s.extraChunkStatus, e);
     }},
    {"--sim-extra-status-erase", "INDEX:STATUS", "likewise for erase request INDEX",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseExtraStatus(o, v, kPlanEraseCount, s.extraEraseStatus, e);
     }},
    {"--sim-twice-chunk", "INDEX:MS",
     "the answer to the first send of write chunk\n"
     "INDEX is sent again MS ms after it (0 to 60000)",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseIndexedDelay(o, v, kPlanChunkCount, 0, s.twiceChunk, e);
     }},
    {"--sim-twice-erase", "INDEX:MS", "likewise for erase request INDEX",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       return ParseIndexedDelay(o, v, kPlanEraseCount, 0, s.twiceErase, e);
     }},
    {"--sim-twice-update-mode", "MS",
     "the answer to the update-mode request is sent\n"
     "again MS ms after it",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       std::uint32_t ms = 0;
       if (!ParseOne(o, "MS", v, 0, kMaxReplyDelayMs, ms, e)) return false;
       // assign(1, ms) replaces any earlier entry, which keeps twiceUpdateModeMs at one entry
       // however often the option is given.
       s.twiceUpdateModeMs.assign(1, ms);
       return true;
     }},
    {"--sim-junk-before-answers", "BYTES",
     "before every answer, a SysEx of BYTES bytes\n"
     "(3 to 1000000) meant for nobody, sent in pieces",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // Values below 3 are refused like any other out-of-range field. The default of 0, meaning
       // no junk, is reached only by leaving the option out.
       return ParseOne(o, "BYTES", v, 3, kMaxJunkBytes, s.junkBytes, e);
     }},
    {"--sim-flood-requests", "PER_SECOND",
     "the pedal also sends identity requests at this\n"
     "rate (1 to 100000), alongside its answers",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // The minimum is 1. A rate of 0, which starts no flood thread, comes only from leaving the
       // option out.
       return ParseOne(o, "PER_SECOND", v, 1, kMaxFloodPerSecond, s.floodRequestsPerSecond, e);
     }},
    {"--transcript", "FILE",
     "write every SysEx message, both directions, one\n"
     "per line: 'host' or 'pedal', then hex bytes",
     [](const char* o, const std::string& v, Scenario& s, std::string& e) {
       // The file name is taken whole and not split at colons, so a path containing a colon works;
       // only an empty value is refused. Whether the file can be opened is learned only when
       // SimulatedPedal::Create makes the writer.
       if (v.empty()) {
         e = std::string(o) + " needs a file name";
         return false;
       }
       s.transcriptPath = v;
       return true;
     }},
};

// Where the descriptions start in the help.
constexpr std::size_t kHelpColumn = 32;

// Builds the help from a heading, every table row with its description aligned at kHelpColumn, and
// then the rules for repeated INDEX options.
std::string MakeHelp() {
  std::string help = "Simulated pedal (numbers are decimal or 0x-prefixed hexadecimal):\n";
  options::AppendOptionTable<options::Option<Scenario>>(help, kOptions, kHelpColumn);
  help +=
      "  Options naming an INDEX may repeat; faults for one index apply in the order\n"
      "  given, and the delays of one index add up. A resent chunk or erase request\n"
      "  keeps its index; counting starts afresh with each update-mode request.\n";
  return help;
}

}  // namespace

// Reads digit by digit and checks against `max` after each digit. With max 0x7F, "200" fails at
// its third digit because 200 > 127, and "0x80" fails at 128. The 0x prefix counts only when
// something follows it, so "0x" alone stays decimal and fails on the x.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  std::string_view digits = text;
  unsigned base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // Only an empty text arrives here empty, because the prefix is stripped only from longer texts.
  // An empty field from SplitFields fails here.
  if (digits.empty()) {
    return false;
  }
  std::uint64_t result = 0;
  for (char c : digits) {
    unsigned digit = 0;
    // Hex letters, in either case, are accepted only after 0x. In decimal, 'a' fails like any
    // other non-digit.
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // Before this step the value never exceeds `max`, so with this file's maxima the product stays
    // far inside 64 bits.
    result = result * base + digit;
    if (result > max) {
      return false;
    }
  }
  // `value` is written only on success, so a failed parse leaves the caller's number as it was.
  value = result;
  return true;
}

OptionResult ParseScenarioOption(std::span<const char* const> args, std::size_t& i, Scenario& scenario,
                                 std::string& error, const options::Spelling& spelling) {
  // Binds the table to this scenario, so a matched option's lambda writes straight into
  // `scenario`.
  switch (options::ReadFrom(args, i, spelling, error, options::Bind(kOptions, scenario))) {
    case options::ReadResult::kTaken:
      return OptionResult::kConsumed;
    case options::ReadResult::kError:
      return OptionResult::kError;
    case options::ReadResult::kNotInTable:
      // Falls through to the not-a-scenario-option result, so the caller can try its own table on
      // the same argument.
      break;
  }
  return OptionResult::kNotScenarioOption;
}

// Returns the same constexpr table the parser uses, so a program that merges it with its own
// options sees the same names and lambdas.
std::span<const options::Option<Scenario>> ScenarioOptionTable() { return kOptions; }

const char* ScenarioOptionsHelp() {
  // Built once, on the first call. The static string outlives every caller, so the returned
  // pointer stays valid until the program ends.
  static const std::string help = MakeHelp();
  return help.c_str();
}

}  // namespace kv::sim
