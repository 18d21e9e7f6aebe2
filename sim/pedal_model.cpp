/*
 * Simulates the pedal's side of the firmware update dialogue. Receive takes each host message
 * under the model's lock, passes it to the tap, checks its SysEx framing and hands it to the
 * universal or the vendor handler. An update-mode request starts a run, which restarts the
 * counting of write chunks and erase requests. Each erase or write goes through FaultTakes, which
 * gives the message an index, applies the scenario's faults for that index and gathers in an
 * Arrival how late, how often and with which extra statuses it is answered. Every outgoing
 * message, including the pedal's own requests, leaves through Reply, which hands it to the tap and
 * then to the sink with its delay.
 */
#include "sim/pedal_model.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/protocol_words.h"
#include "engine/sysex.h"
#include "sim/message_decoding.h"

namespace kv::sim {

namespace {

constexpr std::size_t kMinVendorLength = 6;      // F0 52 device model command F7
constexpr std::uint8_t kNonCommercialId = 0x7D;  // a manufacturer byte no product uses

// How late the answer to the first send of message `index` is.
std::uint32_t LatenessOf(const std::vector<LateAnswer>& late, std::uint32_t index) {
  // Every entry for the index adds up in 64 bits so the sum cannot wrap before the clamp: entries
  // of 300 and 500 for index 2 give 800, unless that exceeds kMaxReplyDelayMs.
  std::uint64_t total = 0;
  for (const LateAnswer& entry : late) {
    if (entry.index == index) {
      total += entry.delayMs;
    }
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kMaxReplyDelayMs));
}

}  // namespace

PedalModel::PedalModel(Scenario scenario, Sink toHost, Tap tap)
    : scenario_(std::move(scenario)), toHost_(std::move(toHost)), tap_(std::move(tap)) {}

void PedalModel::Receive(const std::uint8_t* data, std::size_t length) {
  // The lock is held through the tap, the handlers and every sink call, so replies reach the sink
  // in the order they were decided.
  std::lock_guard lock(mutex_);
  if (tap_) {
    tap_(Direction::kHost, data, length);
  }
  // A silent pedal still shows the message to the tap, but counts nothing and answers nothing.
  if (scenario_.silent) {
    return;
  }
  // This check makes bytes 1 to 4 exist, so both handlers read m[3] and m[4] without checking the
  // length again.
  if (length < kMinVendorLength || data[0] != kSysExStart || data[length - 1] != kSysExEnd) {
    ++counters_.ignored;
    return;
  }
  if (data[1] == kVendorId) {
    HandleVendor(data, length);
  } else if (data[1] == kUniversalNonRealTime) {
    HandleUniversal(data, length);
  } else {
    ++counters_.ignored;
  }
}

void PedalModel::HandleUniversal(const std::uint8_t* m, std::size_t length) {
  if (m[3] != kGeneralInformation) {
    ++counters_.ignored;
    return;
  }
  // Only an identity request of exactly the request length is answered; a host's identity reply is
  // kept as an answer to the pedal's own request.
  if (m[4] == kIdentityRequestSubId && length == kIdentityRequestLength) {
    ++counters_.identityRequests;
    // Family code = model, member 0, software revision "0100".
    const std::uint8_t reply[] = {kSysExStart,
                                  kUniversalNonRealTime,
                                  0x00,
                                  kGeneralInformation,
                                  kIdentityReplySubId,
                                  kVendorId,
                                  scenario_.model,
                                  0x00,
                                  0x00,
                                  0x00,
                                  '0',
                                  '1',
                                  '0',
                                  '0',
                                  kSysExEnd};
    // The identity reply also carries slowMs_, so a slowdown chosen during a run delays it too.
    Reply(reply, sizeof reply, slowMs_);
  } else if (m[4] == kIdentityReplySubId) {
    RecordHostAnswer(m, length);
  } else {
    ++counters_.ignored;
  }
}

void PedalModel::HandleVendor(const std::uint8_t* m, std::size_t length) {
  if (m[3] != scenario_.model) {
    ++counters_.ignored;
    return;
  }
  switch (m[4]) {
    case kCmdStatus:
      RecordHostAnswer(m, length);
      return;  // never answered, or the two sides would ping-pong
    case kCmdUpdateMode:
      ++counters_.updateModeRequests;
      // A request of the wrong length is refused before StartRun, so the run's indexes and fault
      // budgets stay as they were.
      if (length != kModeRequestLength) {
        ReplyStatus(pedal_status::kRejected);
        return;
      }
      // Every well-formed request starts a new run, even one the scenario refuses, so chunk and
      // erase indexes count again from 0.
      StartRun();
      // Any status but kOk leaves the pedal out of update mode, so later erases and writes get
      // kNotInUpdateMode.
      inUpdateMode_ = scenario_.updateModeStatus == pedal_status::kOk;
      ReplyStatus(scenario_.updateModeStatus);
      for (const std::uint32_t again : scenario_.twiceUpdateModeMs) {
        ReplyStatus(scenario_.updateModeStatus, again);
      }
      return;
    case kCmdErase:
      HandleErase(m, length);
      return;
    case kCmdWriteData:
      HandleWrite(m, length);
      return;
    case kCmdFinish:
      ++counters_.finishRequests;
      // Update mode ends even when the scenario withholds the finish reply.
      inUpdateMode_ = false;
      if (!scenario_.noFinishReply) {
        ReplyStatus(pedal_status::kOk, scenario_.lateFinishMs);
      }
      return;
    default:
      ReplyStatus(pedal_status::kRejected);
      return;
  }
}

void PedalModel::HandleErase(const std::uint8_t* m, std::size_t length) {
  ++counters_.eraseRequests;
  EraseRequest request;
  // Decoding comes before the mode check here, unlike in HandleWrite, so a malformed erase gets
  // kRejected even outside update mode.
  if (DecodeEraseRequest(m, length, request) != DecodeResult::kOk) {
    ReplyStatus(pedal_status::kRejected);
    return;
  }
  if (!inUpdateMode_) {
    ReplyStatus(pedal_status::kNotInUpdateMode);
    return;
  }
  Arrival arrival;
  // An erase is identified by address and size, so asking again for the same range right away
  // keeps its index.
  if (FaultTakes(erases_, {request.address, request.size}, arrival)) {
    return;
  }
  Answer(flash_.Erase(request.address, request.size) ? pedal_status::kOk : pedal_status::kFlashWriteError,
         arrival);
}

void PedalModel::HandleWrite(const std::uint8_t* m, std::size_t length) {
  ++counters_.writeMessages;
  if (!inUpdateMode_) {
    ReplyStatus(pedal_status::kNotInUpdateMode);
    return;
  }
  WriteData chunk;
  if (DecodeWriteData(m, length, chunk) != DecodeResult::kOk) {
    // A message that cannot be decoded is answered before FaultTakes, so it takes no index.
    ReplyStatus(pedal_status::kChecksumError);
    return;
  }
  Arrival arrival;
  // A chunk is identified by its address alone: chunks at A, A, B, A get indexes 0, 0, 1, 2, since
  // only the arrival just before counts as the same message.
  if (FaultTakes(chunks_, {chunk.address, 0}, arrival)) {
    return;
  }
  // The CRC is checked after FaultTakes, so a fault for this index answers before any corruption
  // is reported.
  if (Crc32(chunk.data.data(), chunk.data.size()) != chunk.crc) {
    Answer(pedal_status::kChecksumError, arrival);
    return;
  }
  if (flash_.Program(chunk.address, chunk.data.data(), chunk.data.size()) != ProgramResult::kOk) {
    Answer(pedal_status::kFlashWriteError, arrival);
    return;
  }
  ++counters_.chunksProgrammed;
  Answer(pedal_status::kOk, arrival);
}

bool PedalModel::FaultTakes(CountedKind& kind, std::pair<std::uint32_t, std::uint32_t> identity,
                            Arrival& arrival) {
  // A repeat keeps its index and its faults but leaves `arrival` at its defaults: lateness, extra
  // statuses and second answers belong to the first arrival only.
  if (kind.last != identity) {
    kind.index = kind.next++;
    kind.last = identity;
    arrival = FirstArrival(kind);
  }
  std::uint8_t status = 0;
  switch (TakeFault(kind.faults, kind.index, status)) {
    case FaultAction::kDrop:
      return true;
    case FaultAction::kStatus:
      Answer(status, arrival);
      return true;
    case FaultAction::kNone:
      break;
  }
  return false;
}

PedalModel::Arrival PedalModel::FirstArrival(const CountedKind& kind) {
  const std::uint32_t index = kind.index;
  Arrival arrival;
  // Lateness applies to this message alone, while the slow-from amount joins slowMs_ and delays
  // every later answer until StartRun sets it back to 0.
  arrival.lateMs = LatenessOf(kind.late, index);
  slowMs_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{slowMs_} + LatenessOf(kind.slowFrom, index), kMaxReplyDelayMs));
  for (const ExtraStatus& entry : kind.extra) {
    if (entry.index == index) {
      arrival.extraStatuses.push_back(entry.status);
    }
  }
  for (const LateAnswer& entry : kind.twice) {
    if (entry.index == index) {
      arrival.againAfterMs.push_back(entry.delayMs);
    }
  }
  return arrival;
}

void PedalModel::Answer(std::uint8_t code, const Arrival& arrival) {
  for (const std::uint8_t extra : arrival.extraStatuses) {
    const auto message = StatusMessage(extra);
    // Reply is called directly, so these go out with only the scenario's reply delay: no slowMs_,
    // no lateness and no junk before them.
    Reply(message.data(), message.size());  // at once, before the work
  }
  ReplyStatus(code, arrival.lateMs);
  for (const std::uint32_t again : arrival.againAfterMs) {
    // Each repeat is timed from the same base as the first answer: lateMs 200 and again 50 send
    // the second answer at 250, plus slowMs_ added by ReplyStatus.
    ReplyStatus(code, arrival.lateMs + again);
  }
}

void PedalModel::RecordHostAnswer(const std::uint8_t* m, std::size_t length) {
  // A flood of the pedal's own requests brings as many answers; past this
  // many the record stops growing.
  constexpr std::size_t kMaxRecordedAnswers = 10000;
  // Answers past the limit are dropped without notice; earlier ones are kept.
  if (hostAnswers_.size() < kMaxRecordedAnswers) {
    hostAnswers_.emplace_back(m, m + length);
  }
}

void PedalModel::StartRun() {
  // junkSeed_ is not reset, so the junk bytes differ from one run to the next.
  chunks_.Restart();
  erases_.Restart();
  slowMs_ = 0;
}

void PedalModel::CountedKind::Restart() {
  faults.clear();
  // The queues are rebuilt from the scenario's list, so counts used up in an earlier run are whole
  // again; several faults for one index queue in the list's order.
  for (const Fault& fault : faultsGiven) {
    faults[fault.index].push_back(fault);
  }
  next = 0;
  index = 0;
  // Clearing `last` makes the first message of a run count as new even when it repeats the
  // previous run's last one.
  last.reset();
}

PedalModel::FaultAction PedalModel::TakeFault(FaultQueues& queues, std::uint32_t index,
                                              std::uint8_t& status) {
  const auto found = queues.find(index);
  if (found == queues.end() || found->second.empty()) {
    return FaultAction::kNone;
  }
  Fault& fault = found->second.front();
  const FaultAction action = fault.drop ? FaultAction::kDrop : FaultAction::kStatus;
  status = fault.status;
  // A kForever fault stays at the front for good; one with count N serves N arrivals and then
  // gives way to the next fault for that index.
  if (fault.count != kForever && --fault.count == 0) {
    found->second.erase(found->second.begin());
  }
  return action;
}

void PedalModel::Reply(const std::uint8_t* data, std::size_t length, std::uint32_t lateMs) {
  if (tap_) {
    tap_(Direction::kPedal, data, length);
  }
  if (toHost_) {
    // The tap sees the message when it is decided, whatever its delay; the sink gets replyDelayMs
    // plus lateMs.
    toHost_(data, length, scenario_.replyDelayMs + lateMs);
  }
}

std::array<std::uint8_t, kStatusMessageLength> PedalModel::StatusMessage(std::uint8_t code) const {
  return {kSysExStart, kVendorId, 0x00, scenario_.model, kCmdStatus, code, kSysExEnd};
}

void PedalModel::ReplyStatus(std::uint8_t code, std::uint32_t lateMs) {
  // The junk goes first with the same delay, so the host receives it before the status.
  SendJunk(slowMs_ + lateMs);
  const auto message = StatusMessage(code);
  Reply(message.data(), message.size(), slowMs_ + lateMs);
}

void PedalModel::SendJunk(std::uint32_t delayMs) {
  if (scenario_.junkBytes == 0 || !toHost_) {
    return;
  }
  // Pieces small enough for any link's single event; only the first starts
  // the message and only the last ends it.
  constexpr std::size_t kPiece = 16384;
  // With junkBytes 20000 the first piece holds 16384 bytes starting F0 7D, and the second holds
  // the remaining 3616 and ends with F7.
  std::vector<std::uint8_t> piece;
  piece.reserve(kPiece);
  const std::size_t total = scenario_.junkBytes;
  for (std::size_t sent = 0; sent < total;) {
    piece.clear();
    while (piece.size() < kPiece && sent < total) {
      if (sent == 0) {
        piece.push_back(kSysExStart);
      } else if (sent == 1) {
        piece.push_back(kNonCommercialId);
      } else if (sent + 1 == total) {
        piece.push_back(kSysExEnd);
      } else {
        junkSeed_ = junkSeed_ * 1103515245u + 12345u;
        // Masking with 0x7F keeps every byte between the first and last below 0x80, as SysEx data
        // bytes must be.
        piece.push_back(static_cast<std::uint8_t>((junkSeed_ >> 16) & 0x7F));
      }
      ++sent;
    }
    // Every piece carries the same delay, so the pieces stay in order behind one another.
    toHost_(piece.data(), piece.size(), scenario_.replyDelayMs + delayMs);
  }
}

void PedalModel::SendIdentityRequest() {
  const std::uint8_t request[kIdentityRequestLength] = {
      kSysExStart, kUniversalNonRealTime, 0x7F, kGeneralInformation, kIdentityRequestSubId, kSysExEnd};
  // The pedal's own requests ignore `silent` and go out with no lateness and no slowMs_.
  std::lock_guard lock(mutex_);
  Reply(request, sizeof request);
}

void PedalModel::SendVendorCommand(std::uint8_t command, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> message{kSysExStart, kVendorId, 0x00, scenario_.model, command};
  message.insert(message.end(), payload.begin(), payload.end());
  message.push_back(kSysExEnd);
  std::lock_guard lock(mutex_);
  Reply(message.data(), message.size());
}

void PedalModel::SendRaw(std::span<const std::uint8_t> message) {
  std::lock_guard lock(mutex_);
  Reply(message.data(), message.size());
}

std::vector<std::vector<std::uint8_t>> PedalModel::HostAnswers() const {
  std::lock_guard lock(mutex_);
  return hostAnswers_;
}

PedalCounters PedalModel::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

bool PedalModel::InUpdateMode() const {
  std::lock_guard lock(mutex_);
  return inUpdateMode_;
}

std::vector<std::uint8_t> PedalModel::ReadFlash(std::uint32_t address, std::uint32_t size) const {
  std::lock_guard lock(mutex_);
  // The sum is taken in 64 bits so a large address plus size cannot wrap; a range past the flash
  // gives an empty vector.
  if (static_cast<std::uint64_t>(address) + size > kFlashSize) {
    return {};
  }
  return std::vector<std::uint8_t>(flash_.Data() + address, flash_.Data() + address + size);
}

VerifyResult PedalModel::Verify(const ImageSource& images) const {
  std::lock_guard lock(mutex_);
  return VerifyFlash(flash_, images);
}

}  // namespace kv::sim
