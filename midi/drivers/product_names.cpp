#include "midi/drivers/product_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace kv::midi {

std::string FitName(const std::string& base, const std::string& suffix) {
  const std::size_t room = suffix.size() >= kMaxProductNameLength ? 0 : kMaxProductNameLength - suffix.size();
  std::size_t keep = std::min(base.size(), room);
  // Step back over continuation bytes so no character is cut in half.
  if (keep < base.size()) {
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name = base.substr(0, keep) + suffix;
  return name.substr(0, kMaxProductNameLength);
}

std::vector<std::string> ListNames(const std::vector<PortNaming>& ports) {
  std::map<std::string, int> portsPerProduct;
  for (const PortNaming& port : ports) ++portsPerProduct[port.product];

  std::vector<std::string> names;
  std::map<std::string, int> seenPerProduct;
  std::set<std::string> taken;
  for (const PortNaming& port : ports) {
    const int portNumber = ++seenPerProduct[port.product];
    std::string portSuffix;
    if (portsPerProduct[port.product] > 1 && portNumber > 1) {
      portSuffix =
          " (" + (port.portLabel.empty() ? "port " + std::to_string(portNumber) : port.portLabel) + ")";
    }
    std::string name = FitName(port.productName, portSuffix);
    for (int copy = 2; taken.count(name) != 0; ++copy) {
      const std::string copySuffix = " (" + std::to_string(copy) + ")";
      name = FitName(port.productName, portSuffix + copySuffix);
      // A port's suffix too long to leave room for the number gives way
      // itself: without the number no two copies' names would differ.
      if (!name.ends_with(copySuffix)) name = FitName(FitName(port.productName, portSuffix), copySuffix);
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

void FillCaps(MidiCaps* caps, const std::string& name) {
  if (caps == nullptr) return;
  std::memset(caps->productName, 0, sizeof caps->productName);
  const std::string fitted = FitName(name);
  std::memcpy(caps->productName, fitted.data(), fitted.size());
}

std::string BrowserPortProductName(const std::string& browserName) {
  static constexpr char kPortWord[] = " MIDI ";
  const std::size_t at = browserName.rfind(kPortWord);
  if (at == std::string::npos || at == 0) return FitName(browserName);
  const std::string number = browserName.substr(at + sizeof kPortWord - 1);
  if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos ||
      number[0] == '0') {
    return FitName(browserName);
  }
  const std::string card = browserName.substr(0, at);
  return number == "1" ? FitName(card) : FitName(card, " (port " + number + ")");
}

}  // namespace kv::midi
