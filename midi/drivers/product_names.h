// Product names for device lists.
//
// The ports preselect a device by its exact product name, and copy n of the
// program looks for "Name (n)". So a device keeps its product's own name
// where it can: a suffix appears only where one product shows several ports
// (from its second port on: " (port 2)", or the port's own label where the
// service has one that its users know, such as " (hw:1,0,1)"), and a name that is still taken by an
// earlier entry of the list is numbered like the copies are (" (2)", " (3)"),
// so the second of two identical pedals is the one copy 2 picks.
#pragma once

#include <string>
#include <vector>

#include "midi/drivers/midi_driver.h"

namespace kv::midi {

// A product name holds at most this many bytes before its terminator.
constexpr std::size_t kMaxProductNameLength = sizeof(MidiCaps::productName) - 1;

struct PortNaming {
  std::string productName;     // the card's or client's own name
  std::string product;         // what tells products apart (a card number, a client name)
  std::string portLabel = {};  // how the service's own tools show this port; empty: numbered
};

// The names for `ports`, in the same order, each at most kMaxProductNameLength bytes.
std::vector<std::string> ListNames(const std::vector<PortNaming>& ports);

// `base` followed by `suffix`, with `base` shortened (never inside a UTF-8
// character) so that the whole fits kMaxProductNameLength bytes.
std::string FitName(const std::string& base, const std::string& suffix = {});

// A port's name as a browser's Web MIDI gives it, made the product name the
// desktop lists show: the Linux sequencer calls port n of a USB device
// "<card> MIDI n", where the desktop shows "<card>" and, from port 2 on,
// "<card> (port n)". Other names stay as they are (fitted).
std::string BrowserPortProductName(const std::string& browserName);

// Copies `name` into the record, terminated; an empty record when caps is null.
void FillCaps(MidiCaps* caps, const std::string& name);

}  // namespace kv::midi
