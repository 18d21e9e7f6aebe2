// How every program reads its options: kv-update, kv-pedal-sim, kv-bench and
// the page's parameters. Each program keeps its options in tables (name,
// shape of the value, help, what it sets); the tables are its only list of
// options, and its help is made from them too (options/option_help.h).
//
// The rules, the same everywhere: an option is named whole ("--sim-models"
// is not "--sim-model"); a flag takes no value ("--help=1" is refused); an
// option with a value takes it as "--name=value" or, on a command line, as
// the next word ("--name value", whatever that word is); "-h" is "--help"
// on a command line whose table has one. A refusal names the option as the
// words named it: the page's "chunk-status", a command line's
// "--sim-chunk-status".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kv::options {

// How the words of one source name the options of a table.
struct Spelling {
  // The name an option goes by among these words, from its name in the
  // table; empty: it cannot be named here. Null: the table's own name.
  std::string_view (*name)(std::string_view tableName) = nullptr;
  // "--name value" as well as "--name=value": a command line's words. The
  // page's parameters each carry their own value.
  bool separateValue = true;
  // "-h" is "--help".
  bool shortHelp = true;
  // What a word is called in a refusal: "unknown option '--bogus'".
  const char* kind = "option";
};

inline constexpr Spelling kCommandLine{};

// One option of a program's table, whose options set a `Target`.
template <typename Target>
struct Option {
  const char* name;   // as on a command line: "--name"
  const char* value;  // the value's shape in the help; null: a flag, which takes none
  const char* help;   // the description's lines as --help shows them
  // Sets what the option says; false, with `error` set, for a value it
  // refuses. `name` is the option as the words named it, for the error;
  // `value` is empty for a flag.
  bool (*apply)(const char* name, const std::string& value, Target& target, std::string& error);
};

// The `apply` of a flag that sets the member `Member` of its target:
// &SetFlag<&Options::quick>.
template <auto Member, typename Target>
bool SetFlag(const char*, const std::string&, Target& target, std::string&) {
  target.*Member = true;
  return true;
}

// A table and what its options set.
template <typename Target>
struct Bound {
  std::span<const Option<Target>> table;
  Target& target;
};

template <typename Target>
Bound<Target> Bind(std::span<const Option<Target>> table, Target& target) {
  return {table, target};
}

template <typename Target, std::size_t N>
Bound<Target> Bind(const Option<Target> (&table)[N], Target& target) {
  return {std::span<const Option<Target>>(table), target};
}

enum class ReadResult {
  kNotInTable,  // args[i] names none of the options; i unchanged
  kTaken,       // the option and its value were taken; i moved past them
  kError,       // a value missing, given to a flag, or refused; `error` says why
};

enum class NameMatch { kOther, kTaken, kError };

// Whether args[i] names the option `name` under `spelling`. kTaken: `shown`
// is the name as the words have it, `value` the option's value (empty for a
// flag), and i has moved past both. kError: `error` says why.
NameMatch MatchOption(std::span<const char* const> args, std::size_t& i, std::string_view name,
                      bool takesValue, const Spelling& spelling, std::string& shown, std::string& value,
                      std::string& error);

// The refusal of a word that names no option.
std::string UnknownText(std::string_view word, const Spelling& spelling);

// Reads args[i] against one table.
template <typename Target>
ReadResult ReadFrom(std::span<const char* const> args, std::size_t& i, const Spelling& spelling,
                    std::string& error, Bound<Target> bound) {
  for (const Option<Target>& option : bound.table) {
    std::string shown;
    std::string value;
    switch (MatchOption(args, i, option.name, option.value != nullptr, spelling, shown, value, error)) {
      case NameMatch::kOther:
        continue;
      case NameMatch::kError:
        return ReadResult::kError;
      case NameMatch::kTaken:
        return option.apply(shown.c_str(), value, bound.target, error) ? ReadResult::kTaken
                                                                       : ReadResult::kError;
    }
  }
  return ReadResult::kNotInTable;
}

// Reads args[i] against each table in turn; the first that has it takes it.
template <typename... Targets>
ReadResult ReadOne(std::span<const char* const> args, std::size_t& i, const Spelling& spelling,
                   std::string& error, Bound<Targets>... tables) {
  ReadResult result = ReadResult::kNotInTable;
  ((result = result == ReadResult::kNotInTable ? ReadFrom(args, i, spelling, error, tables) : result), ...);
  return result;
}

// Reads every word; false, with `error` set, at the first that names no
// option or is refused.
template <typename... Targets>
bool ReadAll(std::span<const char* const> args, const Spelling& spelling, std::string& error,
             Bound<Targets>... tables) {
  for (std::size_t i = 0; i < args.size();) {
    switch (ReadOne(args, i, spelling, error, tables...)) {
      case ReadResult::kTaken:
        break;
      case ReadResult::kError:
        return false;
      case ReadResult::kNotInTable:
        error = UnknownText(args[i], spelling);
        return false;
    }
  }
  return true;
}

}  // namespace kv::options
