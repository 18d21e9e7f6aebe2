#include "engine/port_lists.h"

#include <cstddef>
#include <cstdint>

namespace kv {
namespace {

// Device names are at most 40 characters; the buffer has the platform's path length.
constexpr std::size_t kNameBufferSize = 260;

template <class Port>
std::vector<std::string> ReadNames(Port& port) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < port.GetDeviceCount(); ++i) {
    char name[kNameBufferSize] = {};
    port.GetDeviceName(i, name);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> ReadDeviceNames(midi::CMidiOutPort& port) { return ReadNames(port); }

std::vector<std::string> ReadDeviceNames(midi::CMidiInPort& port) { return ReadNames(port); }

}  // namespace kv
