// The host's bytes into the simulated pedal: its receive path
// (sim/host_messages.h) and model (sim/pedal_model.h), split into reads
// where the input says, or handed to the model directly as whole "messages"
// of any content.
//
// What is checked:
// - everything the pedal sends is one whole message: F0, 7-bit data, F7;
// - the pedal never goes deaf: whatever came before, an identity request
//   that follows is answered with an identity reply;
// - its flash stays in the part and the counters add up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sysex.h"
#include "sim/host_messages.h"
#include "sim/pedal_model.h"
#include "sim/scenario.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void CheckWhole(const std::uint8_t* data, std::size_t length) {
  KV_FUZZ_CHECK(length >= 2 && data[0] == 0xF0 && data[length - 1] == 0xF7);
  for (std::size_t i = 1; i + 1 < length; ++i) KV_FUZZ_CHECK(data[i] < 0x80);
}

// The model is made once: it holds a 4 MiB flash part, whose making would
// cost each input far more than the input itself. What one input leaves in
// it (update mode, erased regions) is the state the next one starts from, as
// on a pedal that a host keeps talking to; every check holds in any state.
std::vector<Bytes>& Sent() {
  static std::vector<Bytes> sent;
  return sent;
}

kv::sim::PedalModel& Model() {
  static kv::sim::PedalModel model(kv::sim::Scenario{},
                                   [](const std::uint8_t* m, std::size_t length, std::uint32_t) {
                                     CheckWhole(m, length);
                                     Sent().emplace_back(m, m + length);
                                   });
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  fuzz::FuzzInput input(data, size);
  std::vector<Bytes>& sent = Sent();
  sent.clear();
  sim::PedalModel& model = Model();
  const std::uint8_t mode = input.Byte();
  sim::HostMessages host(model);

  while (!input.Empty()) {
    std::size_t taken = 0;
    const std::uint8_t* run = input.Run(input.Byte(), taken);
    if ((mode & 1) != 0) {
      model.Receive(run, taken);  // as if the receive path had let anything through
    } else {
      host.Feed(run, taken);
    }
  }
  const Bytes request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  const std::size_t before = sent.size();
  host.Feed(request);
  KV_FUZZ_CHECK(sent.size() > before);
  const Bytes& reply = sent.back();
  KV_FUZZ_CHECK(reply.size() > 6 && reply[1] == kUniversalNonRealTime && reply[3] == kGeneralInformation &&
                reply[4] == kIdentityReplySubId);

  const sim::PedalCounters counters = model.Counters();
  KV_FUZZ_CHECK(counters.chunksProgrammed <= counters.writeMessages);
  KV_FUZZ_CHECK(counters.identityRequests >= 1);
  return 0;
}
