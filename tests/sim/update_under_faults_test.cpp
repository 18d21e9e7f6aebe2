// Whole updates against the simulated pedal under many fault schedules: late,
// dropped and refused answers, alone and mixed, generated from fixed seeds.
// Whatever the schedule, a run either completes with the pedal's flash
// holding every image, or fails with one error box and the log lines the
// failing step writes. It never completes over a flash that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol_words.h"
#include "engine/text_numbers.h"
#include "engine/update_engine.h"
#include "engine/update_worker.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "sim/scenario.h"
#include "sim/simulated_pedal.h"

namespace kv::sim {
namespace {

// Short times, so that a run with faults costs a fraction of a second; the
// pedal's lateness in the schedules is measured against them.
constexpr ProtocolTimes kTimes{500, 1, 300, 300, 40, 2, 5};

constexpr std::int32_t kImageA = 1;  // 4 chunks
constexpr std::int32_t kImageB = 2;  // 2 chunks
constexpr FlashStep kPlan[] = {
    {kOperationErase, 0x00000, 0x2000, 0},
    {kOperationWrite, 0x00000, 0x2000, kImageA},
    {kOperationErase, 0x10000, 0x1000, 0},
    {kOperationWrite, 0x10000, 0x1000, kImageB},
};
constexpr std::uint32_t kChunks = 6;
constexpr std::uint32_t kErases = 2;

class SmallImages final : public ImageSource {
 public:
  SmallImages() {
    for (auto [id, size] : {std::pair{kImageA, 0x2000}, std::pair{kImageB, 0x1000}}) {
      std::vector<std::uint8_t>& bytes = images_[id];
      for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 29 + id * 7));
      }
    }
  }
  ImageBytes Find(std::int32_t id) const override {
    const auto found = images_.find(id);
    return found == images_.end() ? ImageBytes{} : ImageBytes{found->second.data(), found->second.size()};
  }

 private:
  std::map<std::int32_t, std::vector<std::uint8_t>> images_;
};

class RunObserver final : public UpdateObserver {
 public:
  void SetStatusText(const char* text) override {
    std::lock_guard lock(mutex_);
    completed_ = completed_ || std::string(text) == "Version update completed.";
  }
  void SetStepText(const char* text) override {
    std::lock_guard lock(mutex_);
    step_ = text;
  }
  void SetProgressRange(std::int32_t, std::int32_t) override {}
  void SetProgressPos(std::int32_t) override {}
  void ShowError(int text) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(text);
  }
  void RestoreControls() override {
    std::lock_guard lock(mutex_);
    ++restores_;
  }
  void EnableExecute(bool) override {}

  bool completed_ = false;
  std::string step_;
  std::vector<int> errors_;
  int restores_ = 0;

 private:
  std::mutex mutex_;
};

// Runs in a fresh directory holding an empty TEST_LOG.txt.
class LogDirectory {
 public:
  LogDirectory() : previous_(std::filesystem::current_path()) {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("kv-faults-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        dir_ = candidate;
      }
    }
    std::ofstream(dir_ / "TEST_LOG.txt").flush();
    std::filesystem::current_path(dir_);
  }
  ~LogDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  // The texts of the log's lines, time stamps cut off.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    std::ifstream in(dir_ / "TEST_LOG.txt");
    for (std::string line; std::getline(in, line);) {
      texts.push_back(line.size() > 24 ? line.substr(24) : line);
    }
    return texts;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

const std::string kEraseLog = "(Erase)Time Out Error.";
const std::string kChecksumLog = "(CRC)Transfer error occurred.";
const std::string kFlashWriteLog = "(Flash Write)Transfer error occurred.";
const std::string kWriteTimeoutLog = "(Write)Time Out Error.";

struct Outcome {
  bool completed = false;
  bool flashMatches = false;
  std::vector<int> errors;
  int restores = 0;
  std::string step;
  std::vector<std::string> log;
};

Outcome RunAgainstSimulator(const std::vector<std::string>& options, const ProtocolTimes& times = kTimes) {
  Scenario scenario;
  std::vector<const char*> args;
  for (const std::string& option : options) {
    args.push_back(option.c_str());
  }
  for (std::size_t i = 0; i < args.size();) {
    std::string error;
    if (ParseScenarioOption(args, i, scenario, error) != OptionResult::kConsumed) {
      ADD_FAILURE() << "bad schedule: " << error;
      return {};
    }
  }
  const SmallImages images;
  LogDirectory logDirectory;
  std::string error;
  const auto pedal = SimulatedPedal::Create(scenario, error);
  if (!pedal) {
    ADD_FAILURE() << error;
    return {};
  }
  Outcome outcome;
  {
    midi::CMidiOutPort out(pedal->Driver());
    midi::CMidiInPort in(pedal->Driver());
    RunObserver observer;
    UpdateEngine engine(out, in, observer, times, images);
    engine.SetPlan(kPlan);
    EXPECT_EQ(out.Open(0), 1);
    in.SetDeviceIndex(0);
    EXPECT_EQ(in.Start(), 1);
    {
      std::jthread poller([&engine](std::stop_token stop) {
        while (!stop.stop_requested()) {
          engine.PollReplies();
          std::this_thread::sleep_for(std::chrono::milliseconds(kPollPeriodMs));
        }
      });
      engine.Signal().Reset();
      UpdateWorker(engine);  // a hang ends in the test's time-out
    }
    out.Close();
    in.Close();
    outcome.completed = observer.completed_;
    outcome.errors = observer.errors_;
    outcome.restores = observer.restores_;
    outcome.step = observer.step_;
  }
  outcome.log = logDirectory.Texts();
  outcome.flashMatches = true;
  for (const FlashStep& row : kPlan) {
    if (row.operation == kOperationWrite) {
      const ImageBytes image = images.Find(row.resourceId);
      const std::vector<std::uint8_t> flash = pedal->Model().ReadFlash(
          static_cast<std::uint32_t>(row.address), static_cast<std::uint32_t>(image.size));
      outcome.flashMatches =
          outcome.flashMatches && flash == std::vector<std::uint8_t>(image.data, image.data + image.size);
    }
  }
  return outcome;
}

std::string Joined(const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& option : options) {
    text += option + " ";
  }
  return text;
}

// The property, for one schedule.
void ExpectCompletedOnlyOverTheImages(const std::vector<std::string>& options,
                                      const ProtocolTimes& times = kTimes) {
  SCOPED_TRACE(Joined(options));
  const Outcome outcome = RunAgainstSimulator(options, times);
  if (outcome.completed) {
    EXPECT_TRUE(outcome.flashMatches) << "completed over a flash that differs";
    EXPECT_TRUE(outcome.errors.empty());
    return;
  }
  // Failed: one box, the controls back once, and the failing step's lines.
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.restores, 1);
  const int error = outcome.errors.front();
  const bool eraseStep = outcome.step == "1/4" || outcome.step == "3/4";
  for (const std::string& line : outcome.log) {
    EXPECT_TRUE(line == kEraseLog || line == kChecksumLog || line == kFlashWriteLog ||
                line == kWriteTimeoutLog)
        << line;
  }
  const std::string last = outcome.log.empty() ? "" : outcome.log.back();
  if (error == text::kWriteTimeout) {
    EXPECT_FALSE(eraseStep);
    EXPECT_EQ(last, kWriteTimeoutLog);
  } else if (error == text::kEraseTimeout) {
    EXPECT_TRUE(eraseStep);
    EXPECT_EQ(last, kEraseLog);
  } else if (error == text::kTransferError) {
    if (eraseStep) {
      EXPECT_EQ(last, kEraseLog);
    }
  } else {
    ADD_FAILURE() << "unexpected error box " << error;
  }
}

// Schedules that made the host take one chunk's answer for another and
// report success over a chunk that was never written: an answer later than
// its wait, and a refusal right after it.
TEST(UpdateUnderFaults, LateAnswersAreNeverCreditedToTheWrongChunk) {
  const std::vector<std::vector<std::string>> schedules = {
      {"--sim-late-chunk", "1:60", "--sim-chunk-status", "2:8:1"},
      {"--sim-late-chunk", "0:130", "--sim-chunk-status", "1:8:1"},
      {"--sim-late-chunk", "3:100", "--sim-chunk-status", "4:3:2"},
      {"--sim-drop-chunk", "1:1", "--sim-chunk-status", "2:8:1"},
      {"--sim-late-erase", "1:100", "--sim-chunk-status", "4:8:1"},
      {"--sim-late-chunk", "5:70", "--sim-late-finish", "100"},
  };
  for (const auto& schedule : schedules) {
    ExpectCompletedOnlyOverTheImages(schedule);
  }
}

// A fault-free run completes, and so does one whose pedal sends a large
// message for nobody before every answer; what is written is right.
TEST(UpdateUnderFaults, AFaultFreeRunCompletes) {
  for (const auto& options :
       std::vector<std::vector<std::string>>{{}, {"--sim-junk-before-answers", "40000"}}) {
    SCOPED_TRACE(Joined(options));
    const Outcome outcome = RunAgainstSimulator(options);
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.flashMatches);
    EXPECT_TRUE(outcome.log.empty());
  }
}

std::vector<std::string> RandomSchedule(std::mt19937& random) {
  const auto pick = [&random](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  // Lateness around the waits: inside, just past, and well past them.
  const std::uint32_t chunkLate[] = {10, 50, 70, 130, 250};
  const std::uint32_t otherLate[] = {100, 400};
  const std::uint32_t statuses[] = {pedal_status::kChecksumError, pedal_status::kFlashWriteError,
                                    pedal_status::kRejected};
  std::vector<std::string> options;
  const std::uint32_t faults = 1 + pick(3);
  for (std::uint32_t k = 0; k < faults; ++k) {
    const std::string chunk = std::to_string(pick(kChunks));
    const std::string erase = std::to_string(pick(kErases));
    const std::string count = std::to_string(1 + pick(3));
    switch (pick(7)) {
      case 0:
        options.insert(options.end(), {"--sim-late-chunk", chunk + ":" + std::to_string(chunkLate[pick(5)])});
        break;
      case 1:
        options.insert(options.end(), {"--sim-late-erase", erase + ":" + std::to_string(otherLate[pick(2)])});
        break;
      case 2:
        options.insert(options.end(), {"--sim-late-finish", std::to_string(otherLate[pick(2)])});
        break;
      case 3:
        options.insert(options.end(), {"--sim-drop-chunk", chunk + ":" + count});
        break;
      case 4:
        options.insert(options.end(),
                       {"--sim-chunk-status", chunk + ":" + std::to_string(statuses[pick(3)]) + ":" + count});
        break;
      case 5:
        options.insert(options.end(), {"--sim-erase-status", erase + ":1:" + count});
        break;
      default:
        options.insert(options.end(), {"--sim-chunk-status", chunk + ":8:" + std::to_string(5 + pick(3))});
        break;
    }
  }
  return options;
}

// A pedal busy writing its flash answers later than the host turns around,
// so an answer too many is no longer seen beside another: each later message
// takes the answer of the one before. The waits leave room for the slowness;
// the listening floor is generous so that a loaded machine cannot hide the
// answer still on its way.
constexpr ProtocolTimes kSlowPedalTimes{1000, 1, 600, 600, 300, 2, 100};

TEST(UpdateUnderFaults, ASlowPedalsAnswerTooManyNeverCompletesTheRun) {
  const std::vector<std::vector<std::string>> schedules = {
      // an unsolicited success, then the real "checksum error" of the last chunk
      {"--sim-slow-from-chunk", "0:20", "--sim-extra-status-chunk", "5:0", "--sim-chunk-status", "5:8:1"},
      // the same in the middle of an image
      {"--sim-slow-from-chunk", "0:30", "--sim-extra-status-chunk", "2:0", "--sim-chunk-status", "2:8:1"},
      // one chunk's success answered twice, the next chunk refused
      {"--sim-slow-from-chunk", "0:20", "--sim-twice-chunk", "1:0", "--sim-chunk-status", "2:8:1"},
      // an unsolicited success before the second erase's refusal
      {"--sim-slow-from-erase", "0:20", "--sim-extra-status-erase", "1:0", "--sim-erase-status", "1:1:1"},
      // slow only from a chunk on, the surplus right there
      {"--sim-slow-from-chunk", "4:40", "--sim-extra-status-chunk", "4:0", "--sim-chunk-status", "4:3:1"},
      // the update-mode request answered twice, the second well after the pause
      {"--sim-reply-delay-ms", "10", "--sim-twice-update-mode", "60", "--sim-chunk-status", "0:8:1"},
  };
  for (const auto& schedule : schedules) {
    SCOPED_TRACE(Joined(schedule));
    const Outcome outcome = RunAgainstSimulator(schedule, kSlowPedalTimes);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.errors, std::vector<int>{107});  // "Transfer error occurred."
    EXPECT_EQ(outcome.restores, 1);
  }
}

// Slow pedals that behave complete over the right flash, whenever they
// become slow.
TEST(UpdateUnderFaults, ASlowPedalThatBehavesCompletes) {
  for (const auto& schedule : std::vector<std::vector<std::string>>{
           {"--sim-slow-from-chunk", "0:25"},
           {"--sim-slow-from-erase", "1:40"},
           {"--sim-slow-from-chunk", "3:60", "--sim-chunk-status", "3:8:2"},
       }) {
    SCOPED_TRACE(Joined(schedule));
    const Outcome outcome = RunAgainstSimulator(schedule, kSlowPedalTimes);
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.flashMatches);
  }
}

std::vector<std::string> RandomSurplusSchedule(std::mt19937& random) {
  const auto pick = [&random](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  const std::uint32_t slowness[] = {5, 20, 60};
  const std::uint32_t statuses[] = {0, 8, 3, 1};
  std::vector<std::string> options = {
      "--sim-slow-from-chunk", std::to_string(pick(kChunks)) + ":" + std::to_string(slowness[pick(3)])};
  const std::string chunk = std::to_string(pick(kChunks));
  const std::string erase = std::to_string(pick(kErases));
  switch (pick(4)) {
    case 0:
      options.insert(options.end(),
                     {"--sim-extra-status-chunk", chunk + ":" + std::to_string(statuses[pick(4)])});
      break;
    case 1:
      options.insert(options.end(), {"--sim-twice-chunk", chunk + ":" + std::to_string(pick(80))});
      break;
    case 2:
      options.insert(options.end(),
                     {"--sim-extra-status-erase", erase + ":" + std::to_string(statuses[pick(4)])});
      break;
    default:
      options.insert(options.end(), {"--sim-twice-erase", erase + ":" + std::to_string(pick(80))});
      break;
  }
  // Often a refusal beside it, which the shift would charge to the wrong
  // chunk. (A lost answer beside a surplus cancels it in the count, which no
  // counting can tell from a pedal that behaves: not generated here.)
  if (pick(3) != 0) {
    options.insert(options.end(), {"--sim-chunk-status", std::to_string(pick(kChunks)) + ":" +
                                                             std::to_string(statuses[1 + pick(3)]) + ":1"});
  }
  return options;
}

TEST(UpdateUnderFaults, GeneratedSurplusSchedulesNeverCompleteOverADifferentFlash) {
  std::mt19937 random(20261213);
  for (int run = 0; run < 24; ++run) {
    ExpectCompletedOnlyOverTheImages(RandomSurplusSchedule(random), kSlowPedalTimes);
  }
}

TEST(UpdateUnderFaults, GeneratedSchedulesNeverCompleteOverADifferentFlash) {
  std::mt19937 random(20240611);
  for (int run = 0; run < 30; ++run) {
    ExpectCompletedOnlyOverTheImages(RandomSchedule(random));
  }
}

}  // namespace
}  // namespace kv::sim
