// The dialog's texts arrive as 8-bit strings. The Linux drivers name their
// devices in UTF-8, so valid UTF-8 (ASCII included) is shown as UTF-8;
// anything else is taken as code page 932 (Shift-JIS with its extensions),
// the code page of the pedal's Japanese names elsewhere.
#pragma once

#include <QString>

namespace kv {

QString FromCodePageText(const char* text);

}  // namespace kv
