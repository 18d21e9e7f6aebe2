// The flash plan, its erase and write steps, and the embedded images, against
// a scripted pedal with short protocol times.
#include "engine/flash_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/firmware_images.h"
#include "engine/text_numbers.h"
#include "engine/update_engine.h"
#include "tests/engine/scripted_pedal.h"

namespace kv {

// Lets gtest print a PlanResult in a failed comparison as its kind's name and text number, such as
// "failed 107". The array is indexed by the kind's enum value, so its order has to follow that
// enum: done, failed, aborted.
void PrintTo(const PlanResult& result, std::ostream* out) {
  static const char* const kKinds[] = {"done", "failed", "aborted"};
  *out << kKinds[static_cast<int>(result.kind)] << " " << result.textNumber;
}

namespace {

using namespace kv::scripted;

// Short builders so the case tables below read as expected outcomes. Failed carries the text
// number of the error box that the step should end with.
PlanResult Done() { return PlanResult::Done(); }
PlanResult Failed(int textNumber) { return PlanResult::Failed(textNumber); }
PlanResult Aborted() { return PlanResult::Aborted(); }

// Images held in exactly-sized heap blocks, so reading past one is caught.
class TestImages final : public ImageSource {
 public:
  // Fills the image with a pattern that changes with offset and id and wraps modulo 256 in the
  // cast. For image 1, byte 0 is 0*37+11+1 = 12 and byte 1 is 49. Adding an id again resizes and
  // refills the same vector.
  void Add(std::int32_t id, std::size_t size) {
    std::vector<std::uint8_t>& bytes = images_[id];
    bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 37 + 11 + id);
    }
  }
  // An unknown id gives an empty ImageBytes, which the missing-image case below relies on. A found
  // image is a view into the map's vector, so it stays valid only while this TestImages lives and
  // that id is not added again.
  ImageBytes Find(std::int32_t id) const override {
    auto found = images_.find(id);
    if (found == images_.end()) {
      return {};
    }
    return {found->second.data(), found->second.size()};
  }

 private:
  std::map<std::int32_t, std::vector<std::uint8_t>> images_;
};

// 6,144 is exactly three 2,048-byte chunks. 5,000 is not a whole number of chunks (2 chunks and
// 904 bytes), which the size-0 refusal case needs.
constexpr std::int32_t kThreeChunkImage = 1;  // 6,144 bytes
constexpr std::int32_t kOddImage = 3;         // 5,000 bytes

// The two test images: one that splits into whole chunks and one that does not.
TestImages SmallImages() {
  TestImages images;
  images.Add(kThreeChunkImage, 3 * 2048);
  images.Add(kOddImage, 5000);
  return images;
}

// The address of each write message the pedal received, in order, so a repeated chunk shows up as
// a repeated address.
std::vector<std::int32_t> WriteAddresses(const ScriptedPedal& pedal) {
  std::vector<std::int32_t> addresses;
  for (const HostMessage& m : pedal.Messages()) {
    if (m.kind == Kind::Write) {
      addresses.push_back(m.address);
    }
  }
  return addresses;
}

// Counts the recorded observer calls that equal the given text exactly.
int Occurrences(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// What every failing or aborted step must leave behind: the boxes in order,
// each after all of its log lines, the last box as the step's last call when
// the step ended by a report, and never the controls: only the run's end
// gives those back, once nothing of the engine is in use any more.
void ExpectReported(const RecordingObserver& observer, const std::vector<int>& errors, bool reported) {
  // The error boxes shown, compared by text number and in order.
  EXPECT_EQ(observer.Errors(), errors);
  const std::vector<std::string> calls = observer.Calls();
  // The controls are never restored within a step, whether it ends by a failure or an abort.
  EXPECT_EQ(Occurrences(calls, "restore"), 0);
  if (reported) {
    ASSERT_FALSE(calls.empty());
    ASSERT_FALSE(errors.empty());
    // A reported step's very last observer call is its last error box.
    EXPECT_EQ(calls.back(), "error " + std::to_string(errors.back()));
    ASSERT_FALSE(observer.LogLinesAtErrors().empty());
    // The log's size when the last box appeared equals the log's final size, so no log line came
    // after that box.
    EXPECT_EQ(observer.LogLinesAtErrors().back(), LogTexts().size());
  }
}

// Pins the production plan row by row. It also checks that the regions, write sizes and embedded
// images agree with one another.
TEST(FlashPlan, RowsAndImagesFitTogether) {
  const FlashStep expected[] = {
      {1, 0xEF000, 0x1000, 0},     {1, 0x0, 0x40000, 0},       {2, 0x0, 0x40000, 136},
      {1, 0x3FD000, 0x3000, 0},    {2, 0x3FD000, 0x3000, 133}, {1, 0xF0000, 0x2C7000, 0},
      {2, 0xF0000, 0x2C7000, 137}, {1, 0x40000, 0xB0000, 0},   {2, 0x40000, 0xB0000, 129},
  };
  // Checked first so that indexing expected by the step number stays in range.
  ASSERT_EQ(std::size(FlashPlan), std::size(expected));
  std::int64_t written = 0;
  std::set<std::int32_t> imagesUsed;
  for (int i = 0; i < kFlashPlanSteps; ++i) {
    SCOPED_TRACE(i + 1);
    const FlashStep& row = FlashPlan[i];
    EXPECT_EQ(row.operation, expected[i].operation);
    EXPECT_EQ(row.address, expected[i].address);
    EXPECT_EQ(row.size, expected[i].size);
    EXPECT_EQ(row.resourceId, expected[i].resourceId);
    // Every region ends at or below 0x400000 (4,194,304 bytes). The last write, at 0x3FD000 with
    // size 0x3000, ends exactly there.
    EXPECT_LE(static_cast<std::int64_t>(row.address) + row.size, 0x400000);
    if (row.operation == kOperationWrite) {
      // Each write follows the erase of exactly its region and fills it with its whole image.
      ASSERT_GT(i, 0);
      EXPECT_EQ(FlashPlan[i - 1].operation, kOperationErase);
      EXPECT_EQ(FlashPlan[i - 1].address, row.address);
      EXPECT_EQ(FlashPlan[i - 1].size, row.size);
      // The image must be exactly the row's size. The write step then sends neither a short image
      // nor a partial region.
      EXPECT_EQ(EmbeddedImages().Find(row.resourceId).size, static_cast<std::size_t>(row.size));
      EXPECT_EQ(row.size % kChunkSize, 0);
      written += row.size;
      imagesUsed.insert(row.resourceId);
    }
  }
  // 0x40000 + 0x3000 + 0x2C7000 + 0xB0000 = 262,144 + 12,288 + 2,912,256 + 720,896 = 3,907,584
  // bytes. That is 1,908 chunks of 2,048 bytes.
  EXPECT_EQ(written, 3907584);
  EXPECT_EQ(written / kChunkSize, 1908);
  EXPECT_EQ(imagesUsed, (std::set<std::int32_t>{129, 133, 136, 137}));
}

// Compares each embedded image with its file named "<id>.bin" in the KV_FIRMWARE_DIR directory.
TEST(FlashPlan, EmbeddedImagesAreTheFilesByteForByte) {
  const std::filesystem::path dir = KV_FIRMWARE_DIR;
  const std::pair<std::int32_t, std::size_t> sizes[] = {
      {129, 720896}, {133, 12288}, {136, 262144}, {137, 2912256}};
  for (const auto& [id, size] : sizes) {
    SCOPED_TRACE(id);
    const ImageBytes image = EmbeddedImages().Find(id);
    ASSERT_NE(image.data, nullptr);
    ASSERT_EQ(image.size, size);
    std::ifstream file(dir / (std::to_string(id) + ".bin"), std::ios::binary);
    // One byte more than the image, so a file longer than the image shows up as a larger gcount.
    std::vector<char> bytes(size + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(size));
    EXPECT_EQ(std::memcmp(bytes.data(), image.data, size), 0);
    // Each image must contain all 256 byte values at least once.
    bool seen[256] = {};
    for (std::size_t i = 0; i < image.size; ++i) {
      seen[image.data[i]] = true;
    }
    EXPECT_EQ(std::count(std::begin(seen), std::end(seen), true), 256);
  }
  // Ids next to the real ones, and 129 with 0x10000 added, must find nothing: a null pointer and a
  // size of zero.
  for (std::int32_t id : {0, -1, 128, 130, 134, 135, 138, 0x10000 + 129}) {
    const ImageBytes none = EmbeddedImages().Find(id);
    EXPECT_EQ(none.data, nullptr) << id;
    EXPECT_EQ(none.size, 0u) << id;
  }
}

// The production protocol times in milliseconds. The tests in this file run against short times,
// so these values are checked only here.
TEST(FlashPlan, ProductionTimesArePinned) {
  EXPECT_EQ(kProductionTimes.identityWaitMs, 30000u);
  EXPECT_EQ(kProductionTimes.modePauseMs, 500u);
  EXPECT_EQ(kProductionTimes.finishWaitMs, 30000u);
  EXPECT_EQ(kProductionTimes.eraseWaitMs, 30000u);
  EXPECT_EQ(kProductionTimes.chunkWaitMs, 1000u);
  EXPECT_EQ(kProductionTimes.repeatPauseMs, 100u);
  EXPECT_EQ(kProductionTimes.listenFloorMs, 10u);
}

// One way a step ends. Left out: no log line, no box, and the step ends
// without a report.
struct StepCase {
  const char* name;
  // In the cases below, a request past the end of this list is acknowledged. An empty list
  // therefore means every request succeeds.
  std::vector<Answer> answers{};  // the pedal's answers to the step's requests, in order
  // Expected:
  PlanResult result;              // what RunFlashPlan returns
  // Counts every message of the step's kind, so each repeat after a refusal or a time-out adds
  // one.
  int sends;                      // the requests sent, repeats included
  std::vector<int> logEntries{};  // the log's lines, in order
  std::vector<int> errors{};      // the error boxes, by text number, in order
  // When true, the step must end with its last error box as its final observer call.
  bool reported = false;          // ended by an error report
};

TEST(EraseRegion, EveryWayAnEraseEnds) {
  using namespace log_entry;
  // Seven sends are allowed per erase. "Six refusals then erased" uses all seven and succeeds,
  // while seven refusals fail with 107. A time-out fails with 104 at once and is never repeated.
  // Status 255 or a closed dialog aborts without a box.
  const StepCase cases[] = {
      {.name = "answered at once", .answers = {Ack()}, .result = Done(), .sends = 1},
      {.name = "six refusals then erased",
       .answers = Then(Times(6, Status(1)), {Ack()}),
       .result = Done(),
       .sends = 7},
      {.name = "seven refusals",
       .answers = Times(7, Status(9)),
       .result = Failed(107),
       .sends = 7,
       .logEntries = {kEraseFailed},
       .errors = {107},
       .reported = true},
      {.name = "checksum and flash codes are plain refusals here",
       .answers = {Status(8), Status(3), Status(8), Status(3), Status(8), Status(3), Status(8)},
       .result = Failed(107),
       .sends = 7,
       .logEntries = {kEraseFailed},
       .errors = {107},
       .reported = true},
      {.name = "never answered",
       .answers = {Drop()},
       .result = Failed(104),
       .sends = 1,
       .logEntries = {kEraseFailed},
       .errors = {104},
       .reported = true},
      {.name = "a time-out after a refusal is not repeated",
       .answers = {Status(2), Drop()},
       .result = Failed(104),
       .sends = 2,
       .logEntries = {kEraseFailed},
       .errors = {104},
       .reported = true},
      {.name = "status 255", .answers = {Status(255)}, .result = Aborted(), .sends = 1},
      {.name = "status 255 after refusals",
       .answers = {Status(1), Status(1), Status(255)},
       .result = Aborted(),
       .sends = 3},
      {.name = "dialog closed", .answers = {Close()}, .result = Aborted(), .sends = 1},
  };
  // A single erase row, so every message the pedal receives must carry this row's address and
  // size.
  const FlashStep plan[] = {{kOperationErase, 0xEF000, 0x1000, 0}};
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, so the pedal's script and counts and the observer's calls start
    // over.
    PedalRig rig;
    rig.pedal.Script(Kind::Erase, c.answers);
    EXPECT_EQ(rig.engine.RunFlashPlan(plan), c.result);
    EXPECT_EQ(rig.pedal.Count(Kind::Erase), c.sends);
    EXPECT_EQ(LogTexts(), LogLines(c.logEntries));
    ExpectReported(rig.observer, c.errors, c.reported);
    const std::vector<std::string> calls = rig.observer.Calls();
    // Progress and status are shown for every request; the end only when erased.
    EXPECT_EQ(Occurrences(calls, "range 0 10"), 1);
    EXPECT_EQ(Occurrences(calls, "pos 1"), c.sends);
    EXPECT_EQ(Occurrences(calls, "status Erasing Flash memory."), c.sends);
    EXPECT_EQ(Occurrences(calls, "pos 10"), c.result == Done() ? 1 : 0);
    for (const HostMessage& m : rig.pedal.Messages()) {
      EXPECT_EQ(m.address, 0xEF000);
      EXPECT_EQ(m.size, 0x1000);
    }
  }
}

// The repeat counter allows seven sends per chunk and restarts after each acknowledgement. "The
// counter restarts" is 6+1 sends for chunk one, 6+1 for chunk two and 1 for chunk three, 15 in
// all. The failing text number follows the last failure: 103 after a time-out, 107 after any
// status. So three time-outs and then four checksum errors end with 107.
TEST(WriteImage, EveryWayAWriteEnds) {
  using namespace log_entry;
  // Three chunks; the answers are those of the chunk messages in order.
  const StepCase cases[] = {
      {.name = "all acknowledged", .answers = {}, .result = Done(), .sends = 3},
      {.name = "checksum errors are logged each time",
       .answers = Then(Times(3, Status(8)), {Ack()}),
       .result = Done(),
       .sends = 6,
       .logEntries = {kChecksumError, kChecksumError, kChecksumError}},
      {.name = "the counter restarts after each acknowledgement",
       .answers = Then(Then(Times(6, Status(1)), {Ack()}), Then(Times(6, Status(2)), {Ack()})),
       .result = Done(),
       .sends = 15},
      {.name = "seven time-outs",
       .answers = Times(7, Drop()),
       .result = Failed(103),
       .sends = 7,
       .logEntries = {kWriteTimeout},
       .errors = {103},
       .reported = true},
      {.name = "time-outs and checksum errors share the counter",
       .answers = Then(Times(3, Drop()), Times(4, Status(8))),
       .result = Failed(107),
       .sends = 7,
       .logEntries = {kChecksumError, kChecksumError, kChecksumError, kChecksumError},
       .errors = {107},
       .reported = true},
      {.name = "flash write errors then a time-out",
       .answers = Then(Times(6, Status(3)), {Drop()}),
       .result = Failed(103),
       .sends = 7,
       .logEntries = {kFlashWriteError, kFlashWriteError, kFlashWriteError, kFlashWriteError,
                      kFlashWriteError, kFlashWriteError, kWriteTimeout},
       .errors = {103},
       .reported = true},
      {.name = "seven other error statuses",
       .answers = Times(7, Status(1)),
       .result = Failed(107),
       .sends = 7,
       .errors = {107},
       .reported = true},
      {.name = "after six time-outs and an acknowledgement, seven more",
       .answers = Then(Then(Times(6, Drop()), {Ack()}), Times(7, Status(9))),
       .result = Failed(107),
       .sends = 14,
       .errors = {107},
       .reported = true},
      {.name = "status 255 on the second chunk",
       .answers = {Ack(), Status(255)},
       .result = Aborted(),
       .sends = 2},
      {.name = "status 255 after a time-out",
       .answers = {Drop(), Status(255)},
       .result = Aborted(),
       .sends = 2},
      {.name = "dialog closed", .answers = {Close()}, .result = Aborted(), .sends = 1},
      // The first answer misses its wait; the repeat's answer comes right
      // behind it. Neither may be taken for the next chunk's, so the next
      // chunk's checksum error makes that chunk go out again.
      {.name = "an answer later than its wait, then a checksum error",
       .answers = {Late(Ack(), 250), Ack(), Status(8)},
       .result = Done(),
       .sends = 5,
       .logEntries = {kChecksumError}},
      // A lost answer: the repeat's answer stands once nothing more comes.
      {.name = "an answer that never comes, then a checksum error",
       .answers = {Drop(), Ack(), Status(8)},
       .result = Done(),
       .sends = 5,
       .logEntries = {kChecksumError}},
  };
  // Write steps read their image from these test images, given to the rig, not from the embedded
  // ones.
  const TestImages images = SmallImages();
  // A three-chunk write at 0x1000. Its size equals kThreeChunkImage's 6,144 bytes.
  const FlashStep plan[] = {{kOperationWrite, 0x1000, 3 * 2048, kThreeChunkImage}};
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    PedalRig rig({.images = &images});
    rig.pedal.Script(Kind::Write, c.answers);
    EXPECT_EQ(rig.engine.RunFlashPlan(plan), c.result);
    EXPECT_EQ(rig.pedal.Count(Kind::Write), c.sends);
    EXPECT_EQ(LogTexts(), LogLines(c.logEntries));
    ExpectReported(rig.observer, c.errors, c.reported);
    // The row's size, in whole chunks of this image, is what every report counts against.
    EXPECT_EQ(rig.observer.Calls("range "), std::vector<std::string>{"range 0 6144"});
    const std::vector<std::string> firstTransmits = rig.observer.Calls("status Data transmit  0 / ");
    ASSERT_FALSE(firstTransmits.empty());
    // The first transmit text always counts from zero against the row's total, including in the
    // cases that abort or fail on the first chunk.
    EXPECT_EQ(firstTransmits.front(), "status Data transmit  0 / 6144 ");
    // A completed write must leave the pedal's flash at 0x1000 byte-for-byte equal to the image.
    if (c.result == Done()) {
      const ImageBytes image = images.Find(kThreeChunkImage);
      EXPECT_TRUE(rig.pedal.Flash(0x1000, image.size) ==
                  std::vector<std::uint8_t>(image.data, image.data + image.size));
    }
  }
}

// Traces one chunk at a time. Status 1 repeats 0x1000, and the acknowledgement moves on to 0x1800
// (0x1000 + 2,048). The dropped answer repeats 0x1800. The next acknowledgement moves on to
// 0x2000, where checksum error 8 repeats it until the last acknowledgement.
TEST(WriteImage, RepeatsTheSameChunkAndMovesOnOnlyWhenAcknowledged) {
  const TestImages images = SmallImages();
  PedalRig rig({.images = &images});
  rig.pedal.Script(Kind::Write, {Status(1), Ack(), Drop(), Ack(), Status(8), Ack()});
  const FlashStep plan[] = {{kOperationWrite, 0x1000, 3 * 2048, kThreeChunkImage}};
  EXPECT_EQ(rig.engine.RunFlashPlan(plan), Done());
  EXPECT_EQ(WriteAddresses(rig.pedal),
            (std::vector<std::int32_t>{0x1000, 0x1000, 0x1800, 0x1800, 0x2000, 0x2000}));
  // The transmit text follows every send; the position only acknowledgements.
  EXPECT_EQ(
      rig.observer.Calls("status "),
      (std::vector<std::string>{"status Data transmit  0 / 6144 ", "status Data transmit  0 / 6144 ",
                                "status Data transmit  2048 / 6144 ", "status Data transmit  2048 / 6144 ",
                                "status Data transmit  4096 / 6144 ", "status Data transmit  4096 / 6144 "}));
  // Each position is the byte count acknowledged so far, so it never repeats even when a chunk is
  // sent twice.
  EXPECT_EQ(rig.observer.Calls("pos "), (std::vector<std::string>{"pos 2048", "pos 4096", "pos 6144"}));
}

// Rows four and five of the production plan: erase 0x3000 bytes at 0x3FD000, then write embedded
// image 133 there. That is 12,288 / 2,048 = 6 chunks, with every pedal answer an acknowledgement.
TEST(FlashPlan, EraseAndWriteOfTheSmallImageReportExactly) {
  PedalRig rig;
  const FlashStep plan[] = {FlashPlan[3], FlashPlan[4]};
  EXPECT_EQ(rig.engine.RunFlashPlan(plan), Done());
  std::vector<std::string> expected = {
      "step 1/2", "range 0 10", "pos 1",        "status Erasing Flash memory.",
      "pos 10",   "step 2/2",   "range 0 12288"};  // the position is not reset
  // For each chunk, the transmit text shows the offset before the send, and the position shows the
  // offset after its acknowledgement.
  for (int offset = 0; offset < 12288; offset += 2048) {
    expected.push_back("status Data transmit  " + std::to_string(offset) + " / 12288 ");
    expected.push_back("pos " + std::to_string(offset + 2048));
  }
  EXPECT_EQ(rig.observer.Calls(), expected);
  // The chunks step by 0x800 (2,048). The last one, at 0x3FF800, ends at 0x400000.
  EXPECT_EQ(WriteAddresses(rig.pedal),
            (std::vector<std::int32_t>{0x3FD000, 0x3FD800, 0x3FE000, 0x3FE800, 0x3FF000, 0x3FF800}));
  for (const HostMessage& m : rig.pedal.Messages()) {
    if (m.kind == Kind::Write) {
      EXPECT_EQ(m.size, 2048);
    }
  }
  const ImageBytes image = EmbeddedImages().Find(133);
  EXPECT_TRUE(rig.pedal.Flash(0x3FD000, image.size) ==
              std::vector<std::uint8_t>(image.data, image.data + image.size));
  // A run in which everything is acknowledged writes no log line.
  EXPECT_TRUE(LogTexts().empty());
}

// Runs the whole production plan. The first two erases are acknowledged and the third is dropped.
// Step three's write is acknowledged throughout, because the script covers erases only. The run
// stops in step four with the erase time-out.
TEST(FlashPlan, StopsAtTheFailingStepAndKeepsItsNumber) {
  PedalRig rig;
  rig.pedal.Script(Kind::Erase, {Ack(), Ack(), Drop()});
  EXPECT_EQ(rig.engine.RunFlashPlan(), Failed(104));
  EXPECT_EQ(rig.observer.Calls("step "),
            (std::vector<std::string>{"step 1/9", "step 2/9", "step 3/9", "step 4/9"}));
  EXPECT_EQ(rig.pedal.Count(Kind::Erase), 3);
  // Step three writes 0x40000 bytes in 2,048-byte chunks, 128 messages, each acknowledged once.
  EXPECT_EQ(rig.pedal.Count(Kind::Write), 0x40000 / 2048);
  const std::vector<HostMessage> messages = rig.pedal.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().kind, Kind::Erase);
  EXPECT_EQ(messages.back().address, 0x3FD000);
  // A single log line, entry number 3. The diagnostic log test composes the same number as the
  // erase time-out text.
  EXPECT_EQ(LogTexts(), LogLines({3}));
  ExpectReported(rig.observer, {104}, true);
}

// Operations 0 and 7 are neither erase nor write: they only show their step. The size-0 write
// takes its length from the image, so 6,144 bytes go out as three chunks from 0x2000.
TEST(FlashPlan, OtherOperationsOnlyShowTheirStepAndSizeZeroWritesTheWholeImage) {
  const TestImages images = SmallImages();
  PedalRig rig({.images = &images});
  const FlashStep plan[] = {
      {0, 0x5000, 0x1000, 0}, {7, 0x5000, 0x1000, 129}, {kOperationWrite, 0x2000, 0, kThreeChunkImage}};
  EXPECT_EQ(rig.engine.RunFlashPlan(plan), Done());
  const std::vector<std::string> calls = rig.observer.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"step 1/3", "step 2/3", "step 3/3", "range 0 6144"}));
  EXPECT_EQ(rig.pedal.Count(Kind::Erase), 0);
  EXPECT_EQ(WriteAddresses(rig.pedal), (std::vector<std::int32_t>{0x2000, 0x2800, 0x3000}));
  // The third chunk's text shows 4,096 sent of 6,144, so the image's size, not the row's zero, is
  // the total.
  EXPECT_EQ(rig.observer.Calls("status Data transmit  4096 / "),
            std::vector<std::string>{"status Data transmit  4096 / 6144 "});
}

// A row that the image cannot fill in whole chunks is refused before
// anything is sent, and reported so that the run ends visibly.
TEST(WriteImage, RefusesRowsItCannotWriteSafely) {
  // Each row breaks one precondition of a write: the image exists, fills the region in whole
  // chunks, and the address and size are non-negative. The last row's end, 0x7FFFF800 + 0x1000, is
  // past the largest 32-bit signed value.
  const struct {
    const char* name;
    FlashStep row;
  } cases[] = {
      {"missing image", {kOperationWrite, 0x0, 2048, 99}},
      {"image shorter than the row", {kOperationWrite, 0x0, 4 * 2048, kThreeChunkImage}},
      {"size not a multiple of the chunk", {kOperationWrite, 0x0, 3000, kThreeChunkImage}},
      {"size 0 and an image not a multiple of the chunk", {kOperationWrite, 0x0, 0, kOddImage}},
      {"negative size", {kOperationWrite, 0x0, -2048, kThreeChunkImage}},
      {"negative address", {kOperationWrite, -2048, 2048, kThreeChunkImage}},
      {"region past the largest address", {kOperationWrite, 0x7FFFF800, 4096, kThreeChunkImage}},
  };
  const TestImages images = SmallImages();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PedalRig rig({.images = &images});
    // An erase row after the bad write shows that the run stops at the refused step: no message at
    // all reaches the pedal.
    const FlashStep plan[] = {c.row, {kOperationErase, 0x0, 0x1000, 0}};
    // Every kind of refusal ends with text number 107 and its box, with no log line.
    EXPECT_EQ(rig.engine.RunFlashPlan(plan), Failed(107));
    EXPECT_TRUE(rig.pedal.Messages().empty());
    EXPECT_TRUE(LogTexts().empty());
    ExpectReported(rig.observer, {107}, true);
    EXPECT_EQ(rig.observer.Calls("step "), (std::vector<std::string>{"step 1/2"}));
  }
}

}  // namespace
}  // namespace kv
