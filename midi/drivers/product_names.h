// Product names for device lists.
//
// The ports preselect a device by its exact product name, and copy n of the
// program looks for "Name (n)". So a device keeps its product's own name
// where it can: a suffix appears only where one product shows several ports
// (from its second port on: " (port 2)", or the port's own label where the
// service has one that its users know, such as " (hw:1,0,1)"), and a name that is still taken by an
// earlier entry of the list is numbered like the copies are (" (2)", " (3)"),
// so the second of two identical pedals is the one copy 2 picks.
//
// A port that a bridge carries over from another MIDI service (a2jmidid's
// "a2j", PipeWire's "Midi-Bridge" under JACK) is named by the device it
// leads to, with the bridge's name last: "TARVO KV Series (a2j)",
// "Interface (port 2) (a2j)", "TARVO KV Series (2) (a2j)". No preferred
// name ends in a bridge's name, so such a port is never preselected: the
// device is reached through its own service, and a bridge has not carried
// an update's messages whole.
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
  std::string bridge = {};     // the bridge that carries the port, shown last; empty: none
};

// The names for `ports`, in the same order, each at most kMaxProductNameLength bytes.
std::vector<std::string> ListNames(const std::vector<PortNaming>& ports);

// Whether `client` is a bridge whose ports lead to devices of another
// service: one client for every device it carries.
bool IsBridgeClient(const std::string& client);

// How a port of bridge `client` is named: by the device part of its
// `portName` (the name after "client:"), as the bridges write it:
//   a2jmidid  "TARVO KV Series [20] (capture): TARVO KV Series MIDI 1"
//             (without " [20]", the sequencer client's number, under -u)
//   PipeWire  "TARVO KV Series:(capture_0) TARVO KV Series MIDI 1", where the
//             device part may be the card's long name ("... at usb-...")
// A device part's own number (" [20]") tells two devices apart but is not
// shown, nor is where a card sits on the bus. A name of another shape is
// named as a whole.
PortNaming BridgedPortNaming(const std::string& client, const std::string& portName);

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
