/*
 * Keeps variable-length records in a byte ring: each record is a 4-byte length followed by its
 * bytes. The written and read counts only grow and are taken modulo the capacity when bytes are
 * copied. The producer alone touches written_'s stores and refused_, and the consumer alone stores
 * read_. Release stores paired with acquire loads make a record's bytes visible before the count
 * that covers them. A refusal sets the top bit of the next stored length, which Read reports as a
 * gap.
 */
#include "midi/drivers/spsc_record_ring.h"

#include <algorithm>
#include <cstring>

namespace kv::midi {

namespace {
using RecordLength = std::uint32_t;
// The top bit of a record's length says a gap comes before it.
constexpr RecordLength kGapBefore = 0x80000000u;
// Longer records are refused, because their length would overlap the gap bit.
constexpr std::size_t kMaxRecord = kGapBefore - 1;
}  // namespace

SpscRecordRing::SpscRecordRing(std::size_t capacityBytes)
    : capacity_(capacityBytes), bytes_(std::make_unique<std::uint8_t[]>(capacityBytes)) {}

bool SpscRecordRing::Write(const std::uint8_t* data, std::size_t length) {
  const std::size_t written = written_.load(std::memory_order_relaxed);
  // Unsigned subtraction gives the fill even after the counts wrap. For example, with capacity 16,
  // written 20 and read 8, the fill is 12 and 4 bytes are free: only an empty record fits.
  const std::size_t free = capacity_ - (written - read_.load(std::memory_order_acquire));
  // refused_ stays set through a run of refusals, so the whole run is reported once.
  if (length > kMaxRecord || sizeof(RecordLength) + length > free) {
    refused_ = true;
    return false;
  }
  const RecordLength recordLength = static_cast<RecordLength>(length) | (refused_ ? kGapBefore : 0);
  // The flag is cleared only once a record has been accepted to carry it.
  refused_ = false;
  CopyIn(written, &recordLength, sizeof recordLength);
  CopyIn(written + sizeof recordLength, data, length);
  // The release comes after both copies, so the consumer never sees a count covering half-written
  // bytes.
  written_.store(written + sizeof recordLength + length, std::memory_order_release);
  return true;
}

bool SpscRecordRing::Read(std::vector<std::uint8_t>& out, bool& gapBefore) {
  const std::size_t read = read_.load(std::memory_order_relaxed);
  // This acquire pairs with the producer's release store.
  if (written_.load(std::memory_order_acquire) == read) return false;
  RecordLength length = 0;
  CopyOut(read, &length, sizeof length);
  gapBefore = (length & kGapBefore) != 0;
  length &= ~kGapBefore;
  out.resize(length);
  CopyOut(read + sizeof length, out.data(), length);
  // The room is handed back to the producer only after the bytes have been copied out.
  read_.store(read + sizeof length + length, std::memory_order_release);
  return true;
}

void SpscRecordRing::CopyIn(std::size_t position, const void* from, std::size_t length) {
  if (length == 0) return;
  const auto* source = static_cast<const std::uint8_t*>(from);
  const std::size_t start = position % capacity_;
  // Traced: capacity 16, position 30 and length 4 give start 14 and first 2. Bytes go to 14..15,
  // then the other 2 to 0..1.
  const std::size_t first = std::min(length, capacity_ - start);
  std::memcpy(bytes_.get() + start, source, first);
  std::memcpy(bytes_.get(), source + first, length - first);
}

void SpscRecordRing::CopyOut(std::size_t position, void* to, std::size_t length) const {
  if (length == 0) return;
  auto* target = static_cast<std::uint8_t*>(to);
  const std::size_t start = position % capacity_;
  const std::size_t first = std::min(length, capacity_ - start);
  std::memcpy(target, bytes_.get() + start, first);
  std::memcpy(target + first, bytes_.get(), length - first);
}

}  // namespace kv::midi
