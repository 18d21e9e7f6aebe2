/*
 * Joins several member drivers into one device numbering and one set of handles. A count asks
 * every member for its devices through ListMembers and keeps the result in devices_; an open looks
 * the number up there to learn the member and that member's own device number. Each open device
 * gets an Open record in outputs_ or inputs_ under a handle of this driver. Later calls reach the
 * member through OutTarget and InTarget, which ForwardingDriver uses, and a member's input
 * callbacks come back through RouteInput carrying the outer handle.
 */
#include "midi/drivers/combined_driver.h"

#include <chrono>
#include <set>
#include <thread>

#include "midi/drivers/product_names.h"

namespace kv::midi {

CombinedDriver::CombinedDriver(std::vector<Member> members) : members_(std::move(members)) {}

// Both tables are emptied first, so each member's close runs outside the table's lock and a call
// made meanwhile on another thread finds no handle.
CombinedDriver::~CombinedDriver() {
  for (auto& open : inputs_.RemoveAll()) DriverOf(*open).InClose(open->inner);
  for (auto& open : outputs_.RemoveAll()) DriverOf(*open).OutClose(open->inner);
}

std::vector<CombinedDriver::Listed> CombinedDriver::ListMembers(bool output) {
  std::vector<Listed> list;
  // A name takes the member's label only when a member before this one listed it. Two equal names
  // within one member stay plain, because `mine` joins `earlier` only after that member's loop.
  // Example: if a first member lists "Pedal" and a second labelled JACK lists "Pedal" too, the
  // second entry is passed through FitName with " [JACK]".
  std::set<std::string> earlier;  // names listed by the members before this one
  for (std::size_t member = 0; member < members_.size(); ++member) {
    MidiDriver& driver = *members_[member].driver;
    const std::uint32_t count = output ? driver.OutGetNumDevs() : driver.InGetNumDevs();
    std::set<std::string> mine;
    for (std::uint32_t device = 0; device < count; ++device) {
      MidiCaps caps;
      if (output) {
        driver.OutGetDevCaps(device, &caps, kMidiOutCapsSize);
      } else {
        driver.InGetDevCaps(device, &caps, kMidiInCapsSize);
      }
      std::string name(caps.productName);
      mine.insert(name);
      if (earlier.count(name) != 0) name = FitName(name, " [" + members_[member].label + "]");
      list.push_back(Listed{member, device, std::move(name)});
    }
    earlier.insert(mine.begin(), mine.end());
  }
  return list;
}

std::uint32_t CombinedDriver::OutGetNumDevs() { return devices_.Count(true); }

MmResult CombinedDriver::OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t) {
  return devices_.Caps(true, device, caps);
}

MmResult CombinedDriver::OutOpen(MidiHandle* handle, std::uint32_t device) {
  if (handle == nullptr) return kMmInvalidParam;
  *handle = 0;
  Listed listed;
  // The number means its place in the list the last count made, not in what the members list now.
  if (!devices_.Find(true, device, listed)) return kMmBadDeviceId;
  auto open = std::make_shared<Open>();
  open->member = listed.member;
  // When the member refuses, nothing enters the table and `*handle` stays 0.
  if (const MmResult result = DriverOf(*open).OutOpen(&open->inner, listed.device); result != kMmNoError) {
    return result;
  }
  *handle = outputs_.Add(std::move(open));
  return kMmNoError;
}

MmResult CombinedDriver::OutClose(MidiHandle handle) {
  auto open = outputs_.Remove(handle);
  return open ? DriverOf(*open).OutClose(open->inner) : kMmInvalidHandle;
}

std::uint32_t CombinedDriver::InGetNumDevs() { return devices_.Count(false); }

MmResult CombinedDriver::InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t) {
  return devices_.Caps(false, device, caps);
}

void CombinedDriver::RouteInput(MidiHandle, std::uint32_t message, std::uintptr_t instance,
                                std::uintptr_t param1, std::uintptr_t param2) {
  // `instance` is the address of the Open record given to the member in InOpen. The record stays
  // in inputs_ until the member's InClose succeeds.
  const auto* open = reinterpret_cast<const Open*>(instance);
  open->callback(open->outer, message, open->instance, param1, param2);
}

MmResult CombinedDriver::InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback,
                                std::uintptr_t instance, std::uint32_t flags) {
  if (handle == nullptr) return kMmInvalidParam;
  *handle = 0;
  // Only function callbacks are taken, because the member is always called back through
  // RouteInput.
  if (flags != kCallbackFunction || callback == nullptr) return kMmInvalidParam;
  Listed listed;
  if (!devices_.Find(false, device, listed)) return kMmBadDeviceId;
  // The routing record lives in the table until the member's InClose has
  // returned, so no routed callback can outlive it.
  auto open = std::make_shared<Open>();
  open->member = listed.member;
  // The outer handle is taken before the member opens, so RouteInput already has the caller's
  // handle for any callback that comes before Put.
  open->outer = inputs_.Reserve();
  open->callback = callback;
  open->instance = instance;
  const MmResult result = DriverOf(*open).InOpen(&open->inner, listed.device, &RouteInput,
                                                 reinterpret_cast<std::uintptr_t>(open.get()), flags);
  if (result != kMmNoError) return result;
  const MidiHandle outer = open->outer;
  inputs_.Put(outer, std::move(open));
  *handle = outer;
  return kMmNoError;
}

MmResult CombinedDriver::InClose(MidiHandle handle) {
  auto open = inputs_.Find(handle);
  if (!open) return kMmInvalidHandle;
  const MmResult result = DriverOf(*open).InClose(open->inner);
  // A member that refused the close still holds the device and may still
  // call back: keep the routing record for it.
  if (result == kMmNoError) inputs_.Remove(handle);
  return result;
}

ForwardingDriver::Target CombinedDriver::OutTarget(MidiHandle handle) {
  auto open = outputs_.Find(handle);
  if (!open) return {};
  // The Open record goes along as keepAlive, so a close on another thread cannot free it while the
  // forwarded call runs.
  return {&DriverOf(*open), open->inner, open};
}

ForwardingDriver::Target CombinedDriver::InTarget(MidiHandle handle) {
  auto open = inputs_.Find(handle);
  if (!open) return {};
  return {&DriverOf(*open), open->inner, open};
}

// The wait happens here, without asking a member, so it works even with no members.
void CombinedDriver::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kv::midi
