#include "midi/drivers/lent_buffer_input.h"

#include "midi/drivers/header_rules.h"

namespace kv::midi {

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kFirstRealTime = 0xF8;

}  // namespace

LentBufferInput::LentBufferInput(MidiHandle handle, MidiInCallback callback, std::uintptr_t instance)
    : handle_(handle), callback_(callback), instance_(instance) {}

MmResult LentBufferInput::Prepare(MidiHeader* header, std::uint32_t headerSize) {
  return PrepareHeader(header, headerSize);
}

MmResult LentBufferInput::Unprepare(MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard lock(mutex_);
  return UnprepareHeader(header, headerSize);
}

MmResult LentBufferInput::Add(MidiHeader* header, std::uint32_t headerSize) {
  std::lock_guard lock(mutex_);
  if (const MmResult queued = QueueHeader(header, headerSize); queued != kMmNoError) return queued;
  header->bytesRecorded = 0;
  lent_.push_back(header);
  return kMmNoError;
}

void LentBufferInput::Start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  inSysEx_ = false;
  continued_ = false;
  startTime_ = std::chrono::steady_clock::now();
}

void LentBufferInput::Stop() {
  std::lock_guard delivery(deliveryMutex_);
  MidiHeader* partial = nullptr;
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    inSysEx_ = false;
    continued_ = false;
    if (!lent_.empty() && lent_.front()->bytesRecorded > 0) partial = TakeFrontLocked();
  }
  if (partial != nullptr) HandBack(partial);
}

void LentBufferInput::Reset() {
  std::lock_guard delivery(deliveryMutex_);
  std::deque<MidiHeader*> all;
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    inSysEx_ = false;
    continued_ = false;
    all.swap(lent_);
    for (MidiHeader* header : all) header->bytesRecorded = 0;
  }
  for (MidiHeader* header : all) {
    EndInputBuffer(header);
    HandBack(header);
  }
}

void LentBufferInput::Feed(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    std::lock_guard delivery(deliveryMutex_);
    std::size_t used = 0;
    Ready ready;
    {
      std::lock_guard lock(mutex_);
      ready = ParseLocked(data, length, used);
    }
    if (ready.header != nullptr) HandBack(ready.header, ready.message);
    data += used;
    length -= used;
  }
}

void LentBufferInput::Break() {
  std::lock_guard delivery(deliveryMutex_);
  MidiHeader* broken = nullptr;
  {
    std::lock_guard lock(mutex_);
    broken = CutLocked();
  }
  if (broken != nullptr) HandBack(broken, kMimLongError);
}

void LentBufferInput::Notify(std::uint32_t message) {
  std::lock_guard delivery(deliveryMutex_);
  if (callback_ != nullptr) callback_(handle_, message, instance_, 0, 0);
}

LentBufferInput::Ready LentBufferInput::ParseLocked(const std::uint8_t* data, std::size_t length,
                                                    std::size_t& used) {
  for (used = 0; used < length;) {
    const std::uint8_t byte = data[used];
    if (!started_ || byte >= kFirstRealTime) {
      ++used;
      continue;
    }
    MidiHeader* full = nullptr;
    if (byte == kSysExStart || (byte >= 0x80 && byte != kSysExEnd)) {
      // Any status byte ends a message still open. What it had collected in
      // the current buffer is no message: that buffer goes back as an error
      // first, and the byte that cut it is read again afterwards.
      if (MidiHeader* cut = CutLocked(); cut != nullptr) return Ready{cut, kMimLongError};
      ++used;
      inSysEx_ = byte == kSysExStart;
      continued_ = false;
      if (inSysEx_) AppendLocked(byte, full);
    } else {
      ++used;
      if (!inSysEx_) continue;  // channel data, or an end with no start
      AppendLocked(byte, full);
      if (byte == kSysExEnd) {
        inSysEx_ = false;
        continued_ = false;
        if (full == nullptr && !lent_.empty()) full = TakeFrontLocked();
      }
    }
    if (full != nullptr) return Ready{full, kMimLongData};
  }
  return Ready{};
}

void LentBufferInput::AppendLocked(std::uint8_t byte, MidiHeader*& handBack) {
  if (lent_.empty()) return;  // nowhere to put it
  MidiHeader* header = lent_.front();
  header->data[header->bytesRecorded++] = byte;
  if (header->bytesRecorded == header->bufferLength) {
    handBack = TakeFrontLocked();
    continued_ = true;  // an end byte that filled it clears this again
  }
}

MidiHeader* LentBufferInput::CutLocked() {
  const bool open = inSysEx_;
  const bool continued = continued_;
  inSysEx_ = false;
  continued_ = false;
  if (!open || lent_.empty()) return nullptr;
  // A message whose earlier pieces went back as data is reported cut even
  // when the cut falls on a buffer's boundary and the current buffer is still
  // empty: without the report, whoever joins the pieces would join them to
  // the next message.
  if (lent_.front()->bytesRecorded == 0 && !continued) return nullptr;
  return TakeFrontLocked();
}

MidiHeader* LentBufferInput::TakeFrontLocked() {
  MidiHeader* header = lent_.front();
  lent_.pop_front();
  EndInputBuffer(header);
  return header;
}

void LentBufferInput::HandBack(MidiHeader* header, std::uint32_t message) {
  std::uintptr_t elapsedMs = 0;
  {
    std::lock_guard lock(mutex_);
    if (started_) {
      elapsedMs = static_cast<std::uintptr_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime_)
              .count());
    }
  }
  if (callback_ != nullptr) {
    callback_(handle_, message, instance_, reinterpret_cast<std::uintptr_t>(header), elapsedMs);
  }
}

}  // namespace kv::midi
