// The numbers of the texts the system shows and of the diagnostic log's
// entries, named once for every front end, each with what it reports. The
// texts themselves stand beside these names in message_texts.cpp and
// diagnostic_log.cpp, which check at compile time that every number has its
// text.
#pragma once

namespace kv {

// Message texts (LoadMessageText).
namespace text {
constexpr int kAboutItem = 101;        // the About item of the window's menu
constexpr int kIdentityTimeout = 102;  // the pedal did not answer the identity request
constexpr int kWriteTimeout = 103;     // a write chunk's last failure was a missing answer
constexpr int kEraseTimeout = 104;     // an erase request went unanswered
constexpr int kIllegalDevice = 105;    // an error status or a model not accepted at identification
constexpr int kUseUpdateMode = 106;    // the pedal is not in its firmware update mode
constexpr int kTransferError = 107;    // a refused or unfinished transfer
constexpr int kCompleted = 108;        // the status field at the end of a successful run
constexpr int kInProgress = 109;       // Execute while a run is under way
constexpr int kCannotOpenIn = 110;     // the MIDI input port did not start
constexpr int kErrorCaption = 111;     // the caption of every error box
constexpr int kAboutCaption = 112;     // shown by nothing; keeps its number
constexpr int kCannotOpenOut = 113;    // no MIDI output port, or the identity request could not be sent
constexpr int kErasing = 114;          // the status field while the pedal erases
constexpr int kTransmitFormat = 115;   // the status field during a write, with offset and size
constexpr int kEraseFormat = 116;      // shown by nothing; keeps its number
constexpr int kFirst = kAboutItem;
constexpr int kLast = kEraseFormat;
}  // namespace text

// Diagnostic log entries (WriteLogEntry).
namespace log_entry {
constexpr int kNone = -1;            // a failure that writes no entry
constexpr int kMidiOutError = 0;     // a port did not open, the identity request failed or went unanswered
constexpr int kIllegalDevice = 1;    // an error status or a model not accepted at identification
constexpr int kUseUpdateMode = 2;    // the pedal is not in its firmware update mode
constexpr int kEraseFailed = 3;      // an erase went unanswered or was refused to the end
constexpr int kChecksumError = 4;    // a write chunk answered with a checksum error
constexpr int kFlashWriteError = 5;  // a write chunk answered with a flash write error
constexpr int kWriteTimeout = 6;     // a write chunk's last failure was a missing answer
constexpr int kFirst = kMidiOutError;
constexpr int kLast = kWriteTimeout;
}  // namespace log_entry

// Why a port did not open, where the driver said (WriteLogReason): a line of
// its own after entry 0, numbered apart so that the entries stay as they are.
namespace log_reason {
constexpr int kMidiOutBusy = 0;  // another program holds the MIDI output device
constexpr int kMidiInBusy = 1;   // another program holds the MIDI input device
constexpr int kFirst = kMidiOutBusy;
constexpr int kLast = kMidiInBusy;
}  // namespace log_reason

}  // namespace kv
