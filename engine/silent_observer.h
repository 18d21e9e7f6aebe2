// An observer that shows nothing, for runs whose figures or checks are the
// engine's, not a view's. Safe to call from any thread; it keeps nothing.
#pragma once

#include <cstdint>

#include "engine/update_observer.h"

namespace kv {

class SilentObserver final : public UpdateObserver {
 public:
  void SetStatusText(const char*) override {}
  void SetStepText(const char*) override {}
  void SetProgressRange(std::int32_t, std::int32_t) override {}
  void SetProgressPos(std::int32_t) override {}
  void ShowError(int) override {}
  void RestoreControls() override {}
  void EnableExecute(bool) override {}
};

}  // namespace kv
