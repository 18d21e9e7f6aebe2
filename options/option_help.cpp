/*
 * Appends one option's help entry, padding or wrapping its usage to the description column and
 * indenting each later description line to that column.
 */
#include "options/option_help.h"

namespace kv::options {

void AppendOptionHelp(std::string& help, const char* name, const char* value, const char* description,
                      std::size_t column) {
  std::string usage = std::string("  ") + name;
  if (value != nullptr) usage.append(" ").append(value);
  help += usage;
  // Example: "  --pedals N" is 12 characters; with column 24, 14 <= 24, so 12 blanks pad it.
  if (usage.size() + 2 <= column) {
    help.append(column - usage.size(), ' ');
  } else {
    help.append("\n").append(column, ' ');
  }
  for (const char* c = description; *c != '\0'; ++c) {
    help.push_back(*c);
    if (*c == '\n') help.append(column, ' ');
  }
  help.push_back('\n');
}

}  // namespace kv::options
