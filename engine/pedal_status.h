// The status codes moved to engine/protocol_words.h, beside the command
// codes and their names; this name stays only for the files that still
// include it.
#pragma once

#include "engine/protocol_words.h"
