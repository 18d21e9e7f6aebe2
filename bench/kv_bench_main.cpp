// kv-bench: figures for a whole update, one per line as "name value unit".
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/batch_figures.h"
#include "bench/bench_options.h"
#include "bench/chunk_figures.h"
#include "bench/process_usage.h"
#include "bench/update_figures.h"
#include "midi/drivers/platform_timer.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The figures of the one whole update and of the chunk path, as
// "name value unit".
void PrintUpdateFigures(const kv::bench::UpdateFigures& update, const std::optional<double>& allocations,
                        double packCrcNs) {
  std::printf("exchanges %u count\n", update.exchanges);
  std::printf("wall_ms %.1f ms\n", update.wallMs);
  std::printf("ms_per_exchange %.3f ms\n", update.exchanges > 0 ? update.planMs / update.exchanges : 0.0);
  std::printf("cpu_ms %.1f ms\n", update.cpuMs);
  std::printf("peak_rss_kb %lld kB\n", static_cast<long long>(kv::bench::PeakResidentKb()));
  if (allocations) {
    std::printf("allocations_per_chunk %g count\n", *allocations);
  } else {
    std::printf("allocations_per_chunk nan count\n");
  }
  std::printf("pack_crc_ns_per_chunk %.0f ns\n", packCrcNs);
  std::fflush(stdout);
}

// The same update on several pedals at once: what width costs. The mixed
// batch has pedals of both accepted models side by side. False when a
// batch's pedals did not all complete and verify.
bool RunBatches(kv::midi::TimerService& timers, bool quick) {
  using namespace kv::bench;
  struct BatchCase {
    int pedals;
    bool mixed;
  };
  const BatchCase full[] = {{1, false}, {5, false}, {20, false}, {20, true}};
  const BatchCase fewer[] = {{1, false}, {5, false}, {5, true}};
  bool ok = true;
  double aloneMs = 0;
  for (const BatchCase& c : quick ? std::span<const BatchCase>(fewer) : std::span<const BatchCase>(full)) {
    const BatchFigures batch = MeasureBatch(timers, c.pedals, c.mixed);
    if (c.pedals == 1) {
      aloneMs = batch.wallMs;
    }
    const std::string name = "batch_" + std::string(c.mixed ? "mixed_" : "") + std::to_string(c.pedals);
    std::printf("%s_wall_ms %.1f ms\n", name.c_str(), batch.wallMs);
    std::printf("%s_wall_ratio %.2f x\n", name.c_str(), aloneMs > 0 ? batch.wallMs / aloneMs : 0.0);
    std::printf("%s_cpu_us_per_exchange %.1f us\n", name.c_str(),
                batch.exchanges > 0 ? batch.cpuMs * 1000.0 / batch.exchanges : 0.0);
    std::fflush(stdout);
    if (!batch.allVerified) {
      std::fprintf(stderr, "kv-bench: %d pedals at once%s: %s\n", c.pedals, c.mixed ? " of both models" : "",
                   batch.problem.c_str());
      ok = false;
    }
  }
  return ok;
}

// What went wrong in the one whole update or the allocation count, on
// standard error; false when anything did.
bool ReportUpdateProblems(const kv::bench::UpdateFigures& update, const std::optional<double>& allocations) {
  for (int text : update.errors) {
    std::fprintf(stderr, "kv-bench: the update showed error text %d\n", text);
  }
  if (!update.completed) {
    std::fprintf(stderr, "kv-bench: the update did not complete\n");
  }
  if (!update.verified) {
    std::fprintf(stderr, "kv-bench: %s\n", update.verifyLine.c_str());
  }
  if (!allocations) {
    std::fprintf(stderr,
                 "kv-bench: no allocation count: a write-data message was not sent, "
                 "or allocations cannot be counted\n");
  }
  return update.completed && update.verified && allocations;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kv::bench;
  const std::vector<const char*> args(argv + 1, argv + argc);
  BenchOptions options;
  std::string error;
  if (!ParseBenchOptions(args, options, error)) {
    std::fprintf(stderr, "kv-bench: %s\nTry 'kv-bench --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(BenchHelpText(), stdout);
    return kExitCompleted;
  }

  // The platform's timer, as the programs tick on it.
  const std::unique_ptr<kv::midi::TimerService> timers = kv::midi::CreatePlatformTimerService();
  if (!timers) {
    std::fprintf(stderr, "kv-bench: no timer service\n");
    return kExitFailed;
  }

  // The update first, while nothing else has run: its wall and CPU time
  // cover the run alone.
  const UpdateFigures update = MeasureUpdate(*timers);
  const std::optional<double> allocations = AllocationsPerChunk(options.quick ? 100 : 1000);
  const double packCrcNs = PackCrcNsPerChunk(options.quick ? 2000 : 50000);
  PrintUpdateFigures(update, allocations, packCrcNs);

  const bool batchesOk = RunBatches(*timers, options.quick);
  const bool updateOk = ReportUpdateProblems(update, allocations);
  return batchesOk && updateOk ? kExitCompleted : kExitFailed;
}
