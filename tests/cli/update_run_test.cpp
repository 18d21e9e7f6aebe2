// kv-update's single run when a port does not open: the box's text on the
// error stream, a line that says why when the driver said another program
// holds the device, exit 3, and the diagnostic log's lines. The driver is the
// recording one, scripted to refuse an open as each platform refuses it.
#include "cli/update_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/termination_watch.h"
#include "midi/drivers/thread_timer_service.h"
#include "tests/cli/log_directory.h"
#include "tests/support/recording_driver.h"

namespace kv::cli {
namespace {

using Op = midi::RecordingDriver::Op;
using test::File;
using test::LogTexts;
using test::ReadAll;

// One process, one watch: it is made before any test's threads start.
TerminationWatch& Watch() {
  static TerminationWatch watch;
  return watch;
}

class OneRun : public test::InLogDirectory {
 protected:
  void SetUp() override {
    Watch();
    test::InLogDirectory::SetUp();
  }
};

constexpr const char* kBusyLineStart =
    "kv-update: another program is using the pedal's MIDI port; close the programs";

TEST_F(OneRun, APortThatDoesNotOpenSaysWhyWhenAnotherProgramHoldsIt) {
  const struct {
    const char* name;
    Op refused;
    midi::MmResult result;
    const char* box;
    bool busy;
    std::vector<std::string> log;
  } cases[] = {
      {"input held by another program",
       Op::InOpen,
       midi::kMmAllocated,
       "Error: Can't open MIDI In device.",
       true,
       {"Midi out error.", "(MIDI In)Device busy: another program has it open."}},
      {"output held by another program",
       Op::OutOpen,
       midi::kMmAllocated,
       "Error: Can't open MIDI Out device.",
       true,
       {"Midi out error.", "(MIDI Out)Device busy: another program has it open."}},
      {"input refused for another reason",
       Op::InOpen,
       midi::kMmError,
       "Error: Can't open MIDI In device.",
       false,
       {"Midi out error."}},
      {"output gone since the list",
       Op::OutOpen,
       midi::kMmBadDeviceId,
       "Error: Can't open MIDI Out device.",
       false,
       {"Midi out error."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream("TEST_LOG.txt", std::ios::trunc); }
    midi::RecordingDriver driver({"TARVO KV Series"}, {"TARVO KV Series"});
    driver.Fail(c.refused, c.result);
    midi::ThreadTimerService timers;
    const File out(std::tmpfile());
    const File err(std::tmpfile());
    ASSERT_TRUE(out && err);

    EXPECT_EQ(RunOnePedal(CliOptions{}, driver, timers, FlashCheck{}, Watch(), out.get(), err.get()),
              kExitPortProblem);

    const std::string said = ReadAll(err.get());
    // The box's text first, as the dialog shows it, then at most the one line.
    const std::string box = std::string(c.box) + "\n";
    ASSERT_EQ(said.compare(0, box.size(), box), 0) << said;
    const std::string after = said.substr(box.size());
    if (c.busy) {
      EXPECT_EQ(after.rfind(kBusyLineStart, 0), 0u) << said;
      EXPECT_EQ(after.find('\n'), after.size() - 1) << "one line: " << said;
    } else {
      EXPECT_EQ(after.find("another program"), std::string::npos) << said;
    }
    EXPECT_EQ(LogTexts(), c.log);
    EXPECT_EQ(driver.OpenOutDevices(), 0);
    EXPECT_EQ(driver.OpenInDevices(), 0);
  }
}

}  // namespace
}  // namespace kv::cli
