// The device lists of a driver that numbers devices itself: a device number
// means what the last count listed. Counting (OutGetNumDevs, InGetNumDevs)
// lists the devices anew and keeps that list; later calls find a device by
// its place in it, so a device that comes or goes between the count and the
// open never makes a number name another device. A side never counted is
// listed at its first look-up.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midi/drivers/midi_driver.h"
#include "midi/drivers/product_names.h"

namespace kv::midi {

// `Entry` is what the driver needs to open a device, with its `name`.
template <typename Entry>
class DeviceList {
 public:
  // Makes one side's list anew (output: true); called without the list's
  // lock held, so it may ask a service that takes its time.
  using Lister = std::function<std::vector<Entry>(bool output)>;

  explicit DeviceList(Lister list) : list_(std::move(list)) {}

  // Lists one side anew and keeps it; returns how many devices it holds.
  // Any thread.
  std::uint32_t Count(bool output) {
    std::vector<Entry> entries = list_(output);
    std::lock_guard lock(mutex_);
    lists_[output] = std::move(entries);
    listed_[output] = true;
    return static_cast<std::uint32_t>(lists_[output].size());
  }

  // Copies device `device` of the last count into `entry`; false when the
  // list holds no such number. Any thread.
  bool Find(bool output, std::uint32_t device, Entry& entry) {
    bool listed = false;
    {
      std::lock_guard lock(mutex_);
      listed = listed_[output];
    }
    if (!listed) Count(output);
    std::lock_guard lock(mutex_);
    if (device >= lists_[output].size()) return false;
    entry = lists_[output][device];
    return true;
  }

  // The capability record of device `device` of the last count: its name
  // and kMmNoError, or an empty record and kMmBadDeviceId; kMmInvalidParam
  // (nothing written) when `caps` is null.
  MmResult Caps(bool output, std::uint32_t device, MidiCaps* caps) {
    if (caps == nullptr) return kMmInvalidParam;
    Entry entry;
    if (!Find(output, device, entry)) {
      FillCaps(caps, {});
      return kMmBadDeviceId;
    }
    FillCaps(caps, entry.name);
    return kMmNoError;
  }

 private:
  Lister list_;
  std::mutex mutex_;
  std::vector<Entry> lists_[2];  // [0] input, [1] output
  bool listed_[2] = {false, false};
};

}  // namespace kv::midi
