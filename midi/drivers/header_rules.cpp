/*
 * Keeps the prepared, queued and done bits in a header's atomic flags in the order every driver
 * shares. Each function checks its arguments before it touches the flags.
 */
#include "midi/drivers/header_rules.h"

namespace kv::midi {

namespace {

bool Valid(const MidiHeader* header, std::uint32_t headerSize) {
  // Preparing and queueing need a nonempty buffer, while unpreparing checks only the pointer and
  // the size.
  return header != nullptr && headerSize == kMidiHeaderSize && header->data != nullptr &&
         header->bufferLength > 0;
}

}  // namespace

MmResult PrepareHeader(MidiHeader* header, std::uint32_t headerSize) {
  if (!Valid(header, headerSize)) return kMmInvalidParam;
  header->flags.fetch_or(kMidiHeaderPrepared);
  return kMmNoError;
}

MmResult UnprepareHeader(MidiHeader* header, std::uint32_t headerSize) {
  if (header == nullptr || headerSize != kMidiHeaderSize) return kMmInvalidParam;
  if ((header->flags.load() & kMidiHeaderInQueue) != 0) return kMidiStillPlaying;
  header->flags.fetch_and(~kMidiHeaderPrepared);
  return kMmNoError;
}

MmResult QueueHeader(MidiHeader* header, std::uint32_t headerSize) {
  if (!Valid(header, headerSize)) return kMmInvalidParam;
  const std::uint32_t flags = header->flags.load();
  if ((flags & kMidiHeaderPrepared) == 0) return kMidiUnprepared;
  if ((flags & kMidiHeaderInQueue) != 0) return kMidiStillPlaying;
  // One store sets queued and clears done: flags of prepared|done become prepared|queued.
  header->flags.store((flags & ~kMidiHeaderDone) | kMidiHeaderInQueue);
  return kMmNoError;
}

void EndOutputMessage(MidiHeader* header, bool sent) {
  // Prepared stays set, so the header can be queued again without a new prepare.
  std::uint32_t flags = header->flags.load() & ~kMidiHeaderInQueue;
  if (sent) flags |= kMidiHeaderDone;
  header->flags.store(flags);
}

// An input buffer that is handed back always counts as done.
void EndInputBuffer(MidiHeader* header) { EndOutputMessage(header, true); }

}  // namespace kv::midi
