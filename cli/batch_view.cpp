/*
 * Keeps one Row per pedal and one RowObserver per pedal; each observer call is forwarded, with its
 * row index, into the view under a single mutex. When lines are redrawn in place, step, status and
 * progress only change the rows. Draw and Finish then repaint the whole block, and errors are held
 * until Finish. Otherwise each step, status and error is printed at once as a line tagged with the
 * pedal's number, and transmit statuses are thinned to about one per quarter of the range.
 * PrintSummary is static and uses only the results it is given.
 */
#include "cli/batch_view.h"

#include <algorithm>

#include "cli/progress_bar.h"
#include "engine/message_texts.h"
#include "engine/text_numbers.h"

namespace kv::cli {

namespace {

constexpr int kBarWidth = 20;
constexpr std::size_t kPortWidth = 22;  // "TARVO KV Series (20)" and room
constexpr std::size_t kStepWidth = 5;   // "9/9" and room
// Plain-line transmit statuses split the progress range into this many parts: with low 0 and high
// 100, a new line comes at most once per 25 positions within a step.
constexpr int kTransmitQuarters = 4;

// Pads with spaces up to `width`. Longer text is kept whole rather than cut, so a long port name
// pushes the rest of its line to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

}  // namespace

// Holds one row index and forwards every call into the view with it. RestoreControls and
// EnableExecute do nothing because the view has no controls.
class BatchView::RowObserver final : public UpdateObserver {
 public:
  RowObserver(BatchView& view, std::size_t row) : view_(view), row_(row) {}
  void SetStatusText(const char* text) override { view_.OnStatus(row_, text); }
  void SetStepText(const char* text) override { view_.OnStep(row_, text); }
  void SetProgressRange(std::int32_t low, std::int32_t high) override { view_.OnRange(row_, low, high); }
  void SetProgressPos(std::int32_t pos) override { view_.OnPos(row_, pos); }
  void ShowError(int textNumber) override { view_.OnError(row_, textNumber); }
  void RestoreControls() override {}
  void EnableExecute(bool) override {}

 private:
  BatchView& view_;
  const std::size_t row_;
};

BatchView::BatchView(std::FILE* out, std::FILE* err, bool redrawInPlace,
                     const std::vector<PedalLabel>& pedals)
    : out_(out), err_(err), redrawInPlace_(redrawInPlace) {
  // Row i and observer i share index i. rows_ is not resized after construction, so each
  // observer's index stays valid for the view's lifetime.
  for (std::size_t i = 0; i < pedals.size(); ++i) {
    Row row;
    row.label = pedals[i];
    rows_.push_back(std::move(row));
    observers_.push_back(std::make_unique<RowObserver>(*this, i));
  }
}

BatchView::~BatchView() = default;

// at() throws std::out_of_range for a row beyond the pedals given to the constructor.
UpdateObserver& BatchView::Observer(std::size_t row) { return *observers_.at(row); }

std::string BatchView::Tag(const Row& row) const {
  return "[pedal " + std::to_string(row.label.number) + "] ";
}

std::string BatchView::Line(const Row& row) const {
  // A number below 10 gets a leading space so that one- and two-digit numbers line up: pedal 3
  // gives " 3  " and pedal 12 gives "12  ".
  std::string line = row.label.number < 10 ? " " : "";
  line.append(std::to_string(row.label.number)).append("  ");
  line.append(Padded(row.label.port, kPortWidth)).append(" ");
  line.append(Padded(row.step, kStepWidth)).append(" ");
  line.append(ProgressBar(ProgressPercent(row.low, row.high, row.pos), kBarWidth));
  line.append(" ").append(row.status);
  return line;
}

void BatchView::DrawLocked() {
  if (!redrawInPlace_) {
    return;
  }
  std::string screen;
  // The first drawing starts where the cursor stands. Later ones move up by the row count, which
  // lands on the first row because each row ends in exactly one newline.
  if (drawn_) {
    screen = "\x1b[" + std::to_string(rows_.size()) + "A";  // back to the first line
  }
  for (const Row& row : rows_) {
    screen.append("\r").append(Line(row)).append("\x1b[K\n");  // the rest of the old line cleared
  }
  // The whole block is built first and written under the lock, so no observer's line can fall
  // between the rows.
  std::fputs(screen.c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
}

void BatchView::Draw() {
  std::lock_guard lock(mutex_);
  DrawLocked();
}

void BatchView::Finish() {
  std::lock_guard lock(mutex_);
  DrawLocked();
  // Held errors are written only after the last drawing, so they appear below the rows instead of
  // being overwritten by a later redraw.
  for (const std::string& line : heldErrors_) {
    std::fputs(line.c_str(), err_);
  }
  heldErrors_.clear();
  std::fflush(err_);
}

void BatchView::OnStep(std::size_t index, const char* text) {
  std::lock_guard lock(mutex_);
  Row& row = rows_.at(index);
  row.step = text;
  // In redraw mode the new step shows only at the next Draw.
  if (!redrawInPlace_) {
    std::fprintf(out_, "%sStep %s\n", Tag(row).c_str(), text);
    std::fflush(out_);
  }
}

void BatchView::OnStatus(std::size_t index, const char* text) {
  std::lock_guard lock(mutex_);
  Row& row = rows_.at(index);
  row.status = text;
  // An empty status clears the row's status without printing a line.
  if (redrawInPlace_ || row.status.empty()) {
    return;
  }
  if (IsTransmitText(row.status)) {
    // The first chunk of a step, then each time another quarter is done.
    const std::int64_t quarter = (static_cast<std::int64_t>(row.high) - row.low) / kTransmitQuarters;
    if (row.lastTransmitStep == row.step && row.pos - row.lastTransmitPos < quarter) {
      return;
    }
    row.lastTransmitStep = row.step;
    row.lastTransmitPos = row.pos;
    std::fprintf(out_, "%s%s (%d%%)\n", Tag(row).c_str(), row.status.c_str(),
                 ProgressPercent(row.low, row.high, row.pos));
  } else {
    std::fprintf(out_, "%s%s\n", Tag(row).c_str(), row.status.c_str());
  }
  std::fflush(out_);
}

void BatchView::OnRange(std::size_t index, std::int32_t low, std::int32_t high) {
  std::lock_guard lock(mutex_);
  // Range and position are only stored. The next status line or Draw computes the percentage from
  // them.
  rows_.at(index).low = low;
  rows_.at(index).high = high;
}

void BatchView::OnPos(std::size_t index, std::int32_t pos) {
  std::lock_guard lock(mutex_);
  rows_.at(index).pos = pos;
}

void BatchView::OnError(std::size_t index, int textNumber) {
  std::lock_guard lock(mutex_);
  Row& row = rows_.at(index);
  const std::string line =
      Tag(row) + LoadMessageText(text::kErrorCaption) + ": " + LoadMessageText(textNumber) + "\n";
  // The error text replaces the row's status, so the row itself shows why it stopped.
  if (redrawInPlace_) {
    row.status = LoadMessageText(textNumber);
    heldErrors_.push_back(line);  // the error stream may be the same terminal
    return;
  }
  std::fputs(line.c_str(), err_);
  std::fflush(err_);
}

void BatchView::PrintSummary(std::FILE* out, const std::vector<PedalResult>& results) {
  std::string table = "\nPedal  " + Padded("Port", kPortWidth) + " Result\n";
  for (const PedalResult& result : results) {
    std::string number = std::to_string(result.pedal.number);
    // Right-aligns the number under the five-character "Pedal" heading. The min keeps the pad
    // count from wrapping around when a number is longer than five characters.
    table.append(std::string(5 - std::min<std::size_t>(number.size(), 5), ' ')).append(number).append("  ");
    table.append(Padded(result.pedal.port, kPortWidth)).append(" ");
    // Any end other than completed or failed reads as interrupted.
    table.append(result.end == PedalResult::End::kCompleted ? "completed"
                 : result.end == PedalResult::End::kFailed  ? "failed"
                                                            : "interrupted");
    if (!result.text.empty()) {
      table.append(": ").append(result.text);
    }
    table.push_back('\n');
  }
  std::fputs(table.c_str(), out);
  std::fflush(out);
}

}  // namespace kv::cli
