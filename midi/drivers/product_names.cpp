/*
 * Turns the ports a MIDI service lists into the product names that device lists show, each within
 * the caps record's byte limit. FitName does every cut to that limit, and ListNames, FillCaps and
 * BrowserPortProductName all go through it. ListNames counts ports per product in one pass, then
 * names them in list order and numbers any name already taken. BridgedPortNaming splits a bridge's
 * port name into the device part it shows and the full device part that tells devices apart, ready
 * for ListNames.
 */
#include "midi/drivers/product_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace kv::midi {

std::string FitName(const std::string& base, const std::string& suffix) {
  // With a 10-byte suffix the base keeps at most kMaxProductNameLength - 10 bytes. A suffix as
  // long as the limit or longer leaves no room for the base at all.
  const std::size_t room = suffix.size() >= kMaxProductNameLength ? 0 : kMaxProductNameLength - suffix.size();
  std::size_t keep = std::min(base.size(), room);
  // Step back over continuation bytes so no character is cut in half.
  if (keep < base.size()) {
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name = base.substr(0, keep) + suffix;
  // This cut changes anything only when the suffix alone is longer than the limit; then only the
  // suffix's head is kept.
  return name.substr(0, kMaxProductNameLength);
}

std::vector<std::string> ListNames(const std::vector<PortNaming>& ports) {
  // The first pass counts each product's ports, so the second pass knows whether a product shows
  // several ports.
  std::map<std::string, int> portsPerProduct;
  for (const PortNaming& port : ports) ++portsPerProduct[port.product];

  std::vector<std::string> names;
  std::map<std::string, int> seenPerProduct;
  std::set<std::string> taken;
  for (const PortNaming& port : ports) {
    // The port's 1-based position among its own product's ports, in list order.
    const int portNumber = ++seenPerProduct[port.product];
    std::string portSuffix;
    // A product's first port never gets a suffix. For three unlabelled ports of one card this
    // gives "X", "X (port 2)" and "X (port 3)".
    if (portsPerProduct[port.product] > 1 && portNumber > 1) {
      portSuffix =
          " (" + (port.portLabel.empty() ? "port " + std::to_string(portNumber) : port.portLabel) + ")";
    }
    const std::string bridgeSuffix = port.bridge.empty() ? std::string() : " (" + port.bridge + ")";
    std::string name = FitName(port.productName, portSuffix + bridgeSuffix);
    // For example, two different products both named "Pedal" become "Pedal" and "Pedal (2)". A
    // third tries " (2)", finds it taken, and gets "Pedal (3)".
    for (int copy = 2; taken.count(name) != 0; ++copy) {
      const std::string copySuffix = " (" + std::to_string(copy) + ")";
      const std::string tail = copySuffix + bridgeSuffix;
      name = FitName(port.productName, portSuffix + tail);
      // A port's suffix too long to leave room for the number gives way
      // itself, and then a bridge's name: without the number no two copies'
      // names would differ.
      if (!name.ends_with(tail)) name = FitName(FitName(port.productName, portSuffix), tail);
      if (!name.ends_with(tail)) name = FitName(port.productName, copySuffix);
    }
    // Every name given so far, numbered ones included, so each later entry is checked against all
    // earlier ones.
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

// Exact, case-sensitive matches only.
bool IsBridgeClient(const std::string& client) { return client == "a2j" || client == "Midi-Bridge"; }

namespace {

// Only spaces are stripped. Empty or all-space text gives an empty string.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Where the device part of a bridge's port name ends: before its first mark
// of direction, else nowhere.
std::size_t DevicePartEnd(const std::string& portName) {
  // The first two marks are a2jmidid's form and the last two PipeWire's. The earliest mark found
  // wins, and the result is npos when none is found.
  static const char* const kMarks[] = {" (capture): ", " (playback): ", ":(capture_", ":(playback_"};
  std::size_t end = std::string::npos;
  for (const char* mark : kMarks) end = std::min(end, portName.find(mark));
  return end;
}

// `device` without a trailing " [<number>]".
std::string WithoutClientNumber(const std::string& device) {
  // Traced: "TARVO KV Series [20]" has " [" at 15 and size 20, so the number is substr(17, 2) =
  // "20" and the result is "TARVO KV Series".
  const std::size_t open = device.rfind(" [");
  if (open == std::string::npos || device.back() != ']') return device;
  const std::string number = device.substr(open + 2, device.size() - open - 3);
  // Brackets that are empty or hold anything but digits, such as " [2a]", are not a client number
  // and stay.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return device;
  return device.substr(0, open);
}

}  // namespace

// For "TARVO KV Series [20] (capture): TARVO KV Series MIDI 1" the device part ends at 20. The
// device is "TARVO KV Series [20]" and the shown name is "TARVO KV Series".
PortNaming BridgedPortNaming(const std::string& client, const std::string& portName) {
  const std::size_t end = DevicePartEnd(portName);
  const std::string device = Trimmed(end == std::string::npos ? portName : portName.substr(0, end));
  std::string shown = WithoutClientNumber(device);
  // This cuts a card's long name at " at usb-". When that is absent, find gives npos and the whole
  // name stays.
  shown = Trimmed(shown.substr(0, shown.find(" at usb-")));
  // An empty device part, as when the name starts with a direction mark, falls back to the whole
  // port name.
  if (shown.empty()) shown = Trimmed(portName);
  // The product keeps " [20]", so two identical devices still count as different products. The
  // bridge's client name becomes the suffix shown last.
  return PortNaming{shown, device, {}, client};
}

void FillCaps(MidiCaps* caps, const std::string& name) {
  if (caps == nullptr) return;
  // Zeroing first leaves the terminator in place, because the fitted name is at most one byte
  // shorter than the field.
  std::memset(caps->productName, 0, sizeof caps->productName);
  const std::string fitted = FitName(name);
  std::memcpy(caps->productName, fitted.data(), fitted.size());
}

std::string BrowserPortProductName(const std::string& browserName) {
  static constexpr char kPortWord[] = " MIDI ";
  // The last " MIDI " is the one searched for. At position 0 there is no card part to show, so the
  // name stays whole.
  const std::size_t at = browserName.rfind(kPortWord);
  if (at == std::string::npos || at == 0) return FitName(browserName);
  // sizeof kPortWord - 1 is 6, the length of " MIDI " without its terminator.
  const std::string number = browserName.substr(at + sizeof kPortWord - 1);
  // Only "1" to "99" without a leading zero count as a port number. So "Card MIDI 2" becomes "Card
  // (port 2)", while "Card MIDI 02" stays whole.
  if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos ||
      number[0] == '0') {
    return FitName(browserName);
  }
  const std::string card = browserName.substr(0, at);
  return number == "1" ? FitName(card) : FitName(card, " (port " + number + ")");
}

}  // namespace kv::midi
