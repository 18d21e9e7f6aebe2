// The life of a header as every driver of this seam treats it, in either
// direction: prepared, then queued (an output header by a long message, an
// input buffer by being lent), then marked done once it is handed back,
// then unprepared. An output message that could not be sent comes back from
// the long-message call as an error and is never marked done.
#pragma once

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

// Marks `header` prepared: kMmInvalidParam for a wrong size or no buffer.
MmResult PrepareHeader(MidiHeader* header, std::uint32_t headerSize);
// Clears the prepared mark: kMidiStillPlaying while the header is queued.
MmResult UnprepareHeader(MidiHeader* header, std::uint32_t headerSize);

// Checks that `header` may be queued now and marks it queued, done cleared.
MmResult QueueHeader(MidiHeader* header, std::uint32_t headerSize);
// Takes an output header out of the queue; marks it done only when `sent`.
void EndOutputMessage(MidiHeader* header, bool sent);
// Hands a lent input buffer back: out of the queue and done. Its bytes and
// count are in place before; the callback that reports it comes after.
void EndInputBuffer(MidiHeader* header);

}  // namespace kv::midi
