// What kv-update --all shows: one line per pedal (its number, port name,
// step, status and a progress bar), all redrawn in place when the output is
// a terminal, or plain lines tagged with the pedal's number otherwise; each
// error box's caption and text on the error stream, tagged likewise; and a
// table of how every pedal ended.
//
// Threads: each pedal's observer is called from that pedal's worker; Draw
// and Finish from the thread that owns the view. One lock keeps every line
// whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/update_observer.h"

namespace kv::cli {

struct PedalLabel {
  int number = 0;
  std::string port;
};

// How one pedal's run ended, for the table.
struct PedalResult {
  enum class End { kCompleted, kFailed, kInterrupted };
  PedalLabel pedal;
  End end = End::kFailed;
  std::string text;  // the error box's text, or the simulated flash's check
};

class BatchView {
 public:
  BatchView(std::FILE* out, std::FILE* err, bool redrawInPlace, const std::vector<PedalLabel>& pedals);
  ~BatchView();
  BatchView(const BatchView&) = delete;
  BatchView& operator=(const BatchView&) = delete;

  // The observer of the pedal in row `row`; lives as long as the view.
  UpdateObserver& Observer(std::size_t row);

  // On a terminal: every line drawn again where it stands. Otherwise nothing.
  void Draw();

  // The last drawing, then the error texts held back while lines were
  // redrawn in place.
  void Finish();

  static void PrintSummary(std::FILE* out, const std::vector<PedalResult>& results);

 private:
  class RowObserver;
  struct Row {
    PedalLabel label;
    std::string step;
    std::string status;
    std::int32_t low = 0;
    std::int32_t high = 100;
    std::int32_t pos = 0;
    std::string lastTransmitStep;
    std::int32_t lastTransmitPos = 0;
  };

  void OnStep(std::size_t row, const char* text);
  void OnStatus(std::size_t row, const char* text);
  void OnRange(std::size_t row, std::int32_t low, std::int32_t high);
  void OnPos(std::size_t row, std::int32_t pos);
  void OnError(std::size_t row, int textNumber);
  std::string Line(const Row& row) const;
  void DrawLocked();
  std::string Tag(const Row& row) const;

  std::FILE* out_;
  std::FILE* err_;
  const bool redrawInPlace_;
  std::vector<std::unique_ptr<RowObserver>> observers_;

  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  std::vector<std::string> heldErrors_;  // on a terminal, printed by Finish
  bool drawn_ = false;
};

}  // namespace kv::cli
