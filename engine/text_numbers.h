// The numbers of the texts the system shows and of the diagnostic log's
// entries, named once for every front end. The texts themselves live in
// message_texts.cpp and diagnostic_log.cpp.
#pragma once

namespace kv {

// Message texts (LoadMessageText).
namespace text {
constexpr int kAboutItem = 101;        // "About KV-14 Updater(&A)..."
constexpr int kIdentityTimeout = 102;  // "Time out error(1)"
constexpr int kWriteTimeout = 103;     // "Time out error(2)"
constexpr int kEraseTimeout = 104;     // "Time out error(3)"
constexpr int kIllegalDevice = 105;    // "Illegal device connected."
constexpr int kUseUpdateMode = 106;    // "Please use the firmware update mode."
constexpr int kTransferError = 107;    // "Transfer error occurred."
constexpr int kCompleted = 108;        // "Version update completed."
constexpr int kInProgress = 109;       // "In Progress."
constexpr int kCannotOpenIn = 110;     // "Can't open MIDI In device."
constexpr int kErrorCaption = 111;     // "Error"
constexpr int kAboutCaption = 112;     // "KV-14 Updater"
constexpr int kCannotOpenOut = 113;    // "Can't open MIDI Out device."
constexpr int kErasing = 114;          // "Erasing Flash memory."
constexpr int kTransmitFormat = 115;   // "Data transmit  %d / %d "
constexpr int kEraseFormat = 116;      // "Erasing Flash memory 0x%X size %d"
}  // namespace text

// Diagnostic log entries (WriteLogEntry).
namespace log_entry {
constexpr int kNone = -1;            // a failure that writes no entry
constexpr int kMidiOutError = 0;     // "Midi out error."
constexpr int kIllegalDevice = 1;    // "Illegal device connected."
constexpr int kUseUpdateMode = 2;    // "Please use the firmware update mode."
constexpr int kEraseFailed = 3;      // "(Erase)Time Out Error."
constexpr int kChecksumError = 4;    // "(CRC)Transfer error occurred."
constexpr int kFlashWriteError = 5;  // "(Flash Write)Transfer error occurred."
constexpr int kWriteTimeout = 6;     // "(Write)Time Out Error."
}  // namespace log_entry

}  // namespace kv
