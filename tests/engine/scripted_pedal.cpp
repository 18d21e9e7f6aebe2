/*
 * Plays the pedal for engine tests and records what the engine shows and logs. The loopback driver
 * hands each host message to OnHostMessage, which classifies it, records it (for writes, also the
 * unpacked data by address) and picks an answer. The answer comes from the kind's script queue,
 * else its default, else a built-in one. Deliver then sends that answer back through the driver or
 * acts on the engine's reply signal. One mutex guards the script, defaults, engine pointer and
 * records, and the readers return copies. PedalRig sets the engine before it opens the ports, and
 * it runs the dispatcher on its own thread.
 */
#include "tests/engine/scripted_pedal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "engine/protocol_words.h"
#include "engine/sysex.h"

namespace kv::scripted {
namespace {

// The largest value a MIDI data byte can hold; a status code above it takes another path in
// Deliver.
constexpr std::uint8_t kMaxDataByte = 0x7F;

// Reads little-endian 7-bit groups, lowest first, and drops bit 7 of each byte; for example, bytes
// {0x05, 0x01} with count 2 give 5 + (1 << 7) = 133.
std::int32_t SevenBitGroups(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int k = 0; k < count; ++k) {
    value |= static_cast<std::uint32_t>(bytes[k] & 0x7F) << (7 * k);
  }
  return static_cast<std::int32_t>(value);
}

// Reverses the 7-bit packing: a header byte carries bit 7 of up to seven
// following bytes, 0x40 for the first.
std::vector<std::uint8_t> Unpack(const std::uint8_t* packed, std::size_t packedLength, std::size_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(length);
  std::size_t i = 0;
  // The loop ends at `length` bytes or at the end of the input, so a short input gives fewer bytes
  // than `length`.
  while (i < packedLength && out.size() < length) {
    const std::uint8_t header = packed[i++];
    for (int j = 0; j < 7 && i < packedLength && out.size() < length; ++j) {
      // Data byte j takes bit 6 - j of its header: header 0x41 puts bit 7 on the first and the
      // seventh byte, so a first byte 0x12 comes out as 0x92.
      const bool high = (header >> (6 - j)) & 1;
      out.push_back(static_cast<std::uint8_t>((packed[i++] & 0x7F) | (high ? 0x80 : 0)));
    }
  }
  return out;
}

Kind Classify(const std::uint8_t* m, std::size_t length) {
  // At least six bytes are needed so that bytes 1, 3 and 4 can be read; bytes 2 and 3 of a vendor
  // message are not checked.
  if (length < 6 || m[0] != kSysExStart) {
    return Kind::Other;
  }
  if (m[1] == kUniversalNonRealTime) {
    return m[3] == kGeneralInformation && m[4] == kIdentityRequestSubId ? Kind::Identity : Kind::Other;
  }
  if (m[1] != kVendorId) {
    return Kind::Other;
  }
  switch (m[4]) {
    case kCmdUpdateMode:
      return Kind::UpdateMode;
    case kCmdErase:
      return Kind::Erase;
    case kCmdWriteData:
      return Kind::Write;
    case kCmdFinish:
      return Kind::Finish;
    default:
      return Kind::Other;
  }
}

// Counts newline characters, so a last line without one is not counted; a file that cannot be
// opened gives 0.
std::size_t CountLines(const char* path) {
  std::ifstream in(path);
  if (!in) {
    return 0;
  }
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

}  // namespace

std::vector<Answer> Times(int count, Answer answer) {
  return std::vector<Answer>(static_cast<std::size_t>(count), answer);
}

std::vector<Answer> Then(std::vector<Answer> first, const std::vector<Answer>& second) {
  // `first` is taken by value, extended and returned, so the caller's list stays as it was.
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// --- ScriptedPedal ---

ScriptedPedal::ScriptedPedal(midi::LoopbackDriver& driver) : driver_(driver) {
  // The driver's first argument is ignored; every message the host sends reaches OnHostMessage.
  driver_.SetDeviceHandler(
      [this](std::uint32_t, const std::uint8_t* data, std::size_t length) { OnHostMessage(data, length); });
}

void ScriptedPedal::Script(Kind kind, const std::vector<Answer>& answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Appends, so a second Script call for a kind queues behind the answers still left from the
  // first.
  script_[kind].insert(script_[kind].end(), answers.begin(), answers.end());
}

void ScriptedPedal::SetDefault(Kind kind, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaults_[kind] = answer;
}

void ScriptedPedal::SetEngine(UpdateEngine* engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_ = engine;
}

std::vector<HostMessage> ScriptedPedal::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

int ScriptedPedal::Count(Kind kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(messages_.begin(), messages_.end(),
                                        [kind](const HostMessage& m) { return m.kind == kind; }));
}

std::vector<std::uint8_t> ScriptedPedal::Flash(std::int32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bytes that no write covered read as 0xFF.
  std::vector<std::uint8_t> flash(length, 0xFF);
  // Computed in 64 bits so that address plus length cannot overflow.
  const std::int64_t end = static_cast<std::int64_t>(address) + static_cast<std::int64_t>(length);
  // Chunks are found by start address from `address` on. For address 0x100 and length 16, a chunk
  // at 0x108 of 32 bytes gives offset 8 and count min(32, 8) = 8.
  for (auto it = written_.lower_bound(address); it != written_.end() && it->first < end; ++it) {
    const std::size_t offset = static_cast<std::size_t>(it->first - address);
    const std::size_t count = std::min(it->second.size(), length - offset);
    std::copy_n(it->second.begin(), count, flash.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return flash;
}

void ScriptedPedal::OnHostMessage(const std::uint8_t* data, std::size_t length) {
  const Kind kind = Classify(data, length);
  if (kind == Kind::Other) {
    return;  // the dispatcher's own answers; this pedal never asks for them
  }
  std::lock_guard<std::mutex> lock(mutex_);
  HostMessage message;
  message.kind = kind;
  message.at = std::chrono::steady_clock::now();
  // The identity request has no model at byte 3, so its record keeps model 0.
  if (kind != Kind::Identity) {
    message.model = data[3];
  }
  // An erase message carries five address groups and five size groups from byte 5, so byte 15
  // closes it at the shortest.
  if (kind == Kind::Erase && length >= 16) {
    message.address = SevenBitGroups(data + 5, 5);
    message.size = SevenBitGroups(data + 10, 5);
  }
  if (kind == Kind::Write && length >= 18) {
    message.address = SevenBitGroups(data + 5, 5);
    // The data length has two groups, so at most 14 bits; the packed data starts at byte 12, and
    // the last six bytes of the message are left out of it.
    message.size = SevenBitGroups(data + 10, 2);
    // Keyed by start address, so a second write to the same address replaces the earlier data.
    written_[message.address] = Unpack(data + 12, length - 18, static_cast<std::size_t>(message.size));
  }
  messages_.push_back(message);

  // Precedence runs built-in answer, then the kind's default, then the front of its script queue.
  Answer answer = kind == Kind::Identity ? IdentityReply(kInitialModelId) : Ack();
  if (auto found = defaults_.find(kind); found != defaults_.end()) {
    answer = found->second;
  }
  // operator[] makes an empty queue for a kind that was never scripted.
  if (auto& queue = script_[kind]; !queue.empty()) {
    answer = queue.front();
    queue.pop_front();
  }
  // A status answer to the identity request carries the model the host
  // currently follows, or the dispatcher would not take it.
  const std::uint8_t followed = engine_ != nullptr ? engine_->ModelId.load() : kInitialModelId;
  // Every answer other than one to the identity request echoes the model byte of the host's
  // message.
  const std::uint8_t model = kind == Kind::Identity ? followed : message.model;
  // An answer with copies 0 sends nothing.
  for (int copy = 0; copy < answer.copies; ++copy) {
    Deliver(answer, model);
  }
}

void ScriptedPedal::Deliver(const Answer& answer, std::uint8_t model) {
  switch (answer.type) {
    case Answer::Type::Status:
      // Without an engine set, such a code goes out inside the status message like any other.
      if (answer.value > kMaxDataByte && engine_ != nullptr) {
        // No MIDI link carries such a byte inside a message: a byte stream
        // reads 0xFF as a real-time message of its own. The status reaches
        // the engine as its dispatcher takes a status byte it has read, at
        // once.
        RecordStatusByte(engine_->Signal(), answer.value);
        return;
      }
      // A seven-byte status message; lateMs delays its delivery by the driver.
      driver_.SendToHost(0, {kSysExStart, kVendorId, 0x00, model, kCmdStatus, answer.value, kSysExEnd},
                         answer.lateMs);
      return;
    case Answer::Type::Identity:
      // The model from answer.value sits right after the vendor id.
      driver_.SendToHost(0,
                         {kSysExStart, kUniversalNonRealTime, 0x00, kGeneralInformation, kIdentityReplySubId,
                          kVendorId, answer.value, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, kSysExEnd},
                         answer.lateMs);
      return;
    // Nothing goes to the host; aborting the signal ends the engine's waits.
    case Answer::Type::Close:
      if (engine_ != nullptr) {
        engine_->Signal().Abort();
      }
      return;
    case Answer::Type::Drop:
      return;
    case Answer::Type::Unplug:
      driver_.Unplug();
      return;
  }
}

// --- RecordingObserver ---

void RecordingObserver::SetProgressRange(std::int32_t low, std::int32_t high) {
  // For example, "range 0 100".
  Record("range " + std::to_string(low) + " " + std::to_string(high));
}

void RecordingObserver::ShowError(int textNumber) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("error " + std::to_string(textNumber));
  errors_.push_back(textNumber);
  // Taken under the same lock as the error itself, so a test can check that the log line was
  // written before the box appeared.
  logLinesAtErrors_.push_back(CountLines("TEST_LOG.txt"));
}

void RecordingObserver::Record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingObserver::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// The calls are copied under the lock and filtered outside it; an empty prefix keeps every call.
std::vector<std::string> RecordingObserver::Calls(const std::string& prefix) const {
  std::vector<std::string> kept;
  for (const std::string& call : Calls()) {
    // rfind from position 0 is a starts-with test.
    if (call.rfind(prefix, 0) == 0) {
      kept.push_back(call);
    }
  }
  return kept;
}

std::vector<int> RecordingObserver::Errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

std::vector<std::size_t> RecordingObserver::LogLinesAtErrors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logLinesAtErrors_;
}

// --- the log ---

std::vector<std::string> LogTexts() {
  // "YYYY/MM/DD hh:mm:ss" and five blanks come before the text.
  constexpr std::size_t kStampLength = 19 + 5;
  std::vector<std::string> texts;
  std::ifstream in("TEST_LOG.txt");
  for (std::string line; std::getline(in, line);) {
    // A line not longer than the stamp is kept whole, marked as short.
    texts.push_back(line.size() > kStampLength ? line.substr(kStampLength) : "(short line) " + line);
  }
  return texts;
}

LogDirectory::LogDirectory() : previous_(std::filesystem::current_path()) {
  // A fresh directory of our own (create_directory is false for one that exists).
  std::random_device random;
  std::error_code error;
  // Tries up to 100 random names; since creation fails for an existing directory, no two rigs
  // share one.
  for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("kv-engine-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) {
      dir_ = candidate;
    }
  }
  if (dir_.empty()) {
    // The test is marked failed, but construction goes on with the current directory unchanged.
    ADD_FAILURE() << "no temporary directory";
    return;
  }
  // Creates the empty log file before the directory becomes current.
  std::ofstream(dir_ / "TEST_LOG.txt").flush();
  // Changes the current directory of the whole process, which LogTexts and CountLines rely on
  // through their relative path.
  std::filesystem::current_path(dir_);
}

LogDirectory::~LogDirectory() {
  std::error_code ignored;
  // The old directory is restored first, so that removing the temporary one does not remove the
  // current directory; errors are ignored.
  std::filesystem::current_path(previous_, ignored);
  if (!dir_.empty()) {
    std::filesystem::remove_all(dir_, ignored);
  }
}

// --- PedalRig ---

PedalRig::PedalRig(RigOptions options)
    : engine(out, in, observer, options.times,
             options.images != nullptr ? *options.images : EmbeddedImages()) {
  // Set before the ports open, so the first identity answer can already follow the engine's model.
  pedal.SetEngine(&engine);
  // With openOut false the output port stays closed.
  if (options.openOut) {
    EXPECT_EQ(out.Open(0), 1);
  }
  in.SetDeviceIndex(0);
  EXPECT_EQ(in.Start(), 1);
  // The dispatcher, polled more often than the production 1 ms tick so that
  // whole updates run quickly; it still runs one call at a time.
  poller_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      engine.PollReplies();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
}

// Stops and joins the poller before the engine and the ports are destroyed, so PollReplies never
// runs on a dead engine.
PedalRig::~PedalRig() {
  poller_.request_stop();
  if (poller_.joinable()) {
    poller_.join();
  }
}

std::vector<std::string> LogLines(const std::vector<int>& entries) {
  static const char* const kLogText[] = {
      "Midi out error.",        "Illegal device connected.",     "Please use the firmware update mode.",
      "(Erase)Time Out Error.", "(CRC)Transfer error occurred.", "(Flash Write)Transfer error occurred.",
      "(Write)Time Out Error.",
  };
  std::vector<std::string> texts;
  for (int entry : entries) {
    // Entries index the table directly, so each one must be from 0 to 6.
    texts.push_back(kLogText[entry]);
  }
  return texts;
}

}  // namespace kv::scripted
