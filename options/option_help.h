// How the programs' --help shows one option: the option and the shape of
// its value from column 2, the description from a column of the program's
// choosing, on a line of its own when the option leaves less than two blanks
// before that column. Each program keeps its options in a table
// (options/option_reader.h) and makes both its reader and its help
// from it, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace kv::options {

// Appends the option's lines to `help`. `value` null: a flag. `description`
// holds its lines as they are shown, separated by '\n'.
void AppendOptionHelp(std::string& help, const char* name, const char* value, const char* description,
                      std::size_t column);

// Appends the lines of every option of a program's table, in its order. An
// entry has `name` and `help`, and `value` where the table has options that
// take one.
template <typename Option>
void AppendOptionTable(std::string& help, std::span<const Option> options, std::size_t column) {
  for (const Option& option : options) {
    if constexpr (requires { option.value; }) {
      AppendOptionHelp(help, option.name, option.value, option.help, column);
    } else {
      AppendOptionHelp(help, option.name, nullptr, option.help, column);
    }
  }
}

}  // namespace kv::options
