/*
 * Matches one argument word against one option name under a source's spelling, taking the value
 * from "=value" or the next word, and words the refusal of an unknown word. The index only moves
 * when the option is taken.
 */
#include "options/option_reader.h"

namespace kv::options {

NameMatch MatchOption(std::span<const char* const> args, std::size_t& i, std::string_view name,
                      bool takesValue, const Spelling& spelling, std::string& shown, std::string& value,
                      std::string& error) {
  if (i >= args.size() || args[i] == nullptr) return NameMatch::kOther;
  // The spelling may rename the option; an empty name means this source cannot name it, so no word
  // matches it.
  const std::string_view spelled = spelling.name != nullptr ? spelling.name(name) : name;
  if (spelled.empty()) return NameMatch::kOther;
  std::string_view word = args[i];
  // "-h" is rewritten before comparing, so it matches only an option spelled "--help".
  if (spelling.shortHelp && word == "-h") word = "--help";
  // The name must be followed by '=' exactly: "--sim-models" against "--sim-model" has 's' at that
  // place, so no match.
  const bool withEquals =
      word.size() > spelled.size() && word.starts_with(spelled) && word[spelled.size()] == '=';
  if (word != spelled && !withEquals) return NameMatch::kOther;

  shown = spelled;
  value.clear();
  if (!takesValue) {
    if (withEquals) {
      error = shown + " takes no value";
      return NameMatch::kError;
    }
    ++i;
    return NameMatch::kTaken;
  }
  if (withEquals) {
    value = word.substr(spelled.size() + 1);
    ++i;
    return NameMatch::kTaken;
  }
  // Without separate values, as for the page's parameters, a value option named alone is refused;
  // otherwise the next word is taken whatever it is, even another option's name.
  if (!spelling.separateValue || i + 1 >= args.size() || args[i + 1] == nullptr) {
    error = shown + " needs a value";
    return NameMatch::kError;
  }
  value = args[i + 1];
  i += 2;
  return NameMatch::kTaken;
}

std::string UnknownText(std::string_view word, const Spelling& spelling) {
  return std::string("unknown ") + spelling.kind + " '" + std::string(word) + "'";
}

}  // namespace kv::options
