// The page reads the view's state as JSON: strings written as JSON strings.
#pragma once

#include <string>

namespace kv {

// `text` as a JSON string, quoted and escaped, appended to `out`.
void AppendJsonString(std::string& out, const std::string& text);

inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace kv
