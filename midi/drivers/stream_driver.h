// The part of a driver that is the same for every byte-stream MIDI service:
// the device lists with their names, the handles, the header rules and the
// lent input buffers. A service adds only how it lists its ports and how it
// opens one for output (a stream that sends a whole message) or for input (a
// stream that feeds a LentBufferInput from a thread of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/device_list.h"
#include "midi/drivers/handle_table.h"
#include "midi/drivers/lent_buffer_input.h"
#include "midi/drivers/midi_driver.h"
#include "midi/drivers/product_names.h"

namespace kv::midi {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Returns once every byte has left: kMmNoError, else the failure.
  virtual MmResult Send(const std::uint8_t* data, std::size_t length) = 0;
  // Ends a Send in progress (it fails, whatever the device has not taken is
  // dropped); later sends work again.
  virtual void Abort() = 0;
  // Ends a Send in progress (it fails) and releases the service's device.
  virtual void Close() = 0;
};

class InputStream {
 public:
  virtual ~InputStream() = default;
  // The lent buffers the stream's reader feeds; lives as long as the stream.
  virtual LentBufferInput& Input() = 0;
  // Ends the reader; once it returns, the stream feeds its input no more.
  virtual void Close() = 0;
};

// A port as the service lists it.
struct ListedPort {
  std::string address;  // what the service opens it by
  PortNaming naming;
};

class StreamDriver : public MidiDriver {
 public:
  // Closes every stream still open: readers end before their input goes.
  ~StreamDriver() override;

  // MidiDriver's promises; a device number means what the last count listed
  // (device_list.h).
  std::uint32_t OutGetNumDevs() final;
  MmResult OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) final;
  MmResult OutOpen(MidiHandle* handle, std::uint32_t device) final;
  MmResult OutClose(MidiHandle handle) final;
  MmResult OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) final;
  MmResult OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) final;
  MmResult OutUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) final;
  // Messages are sent within OutLongMsg: the one in progress fails.
  MmResult OutReset(MidiHandle handle) final;

  std::uint32_t InGetNumDevs() final;
  MmResult InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t capsSize) final;
  MmResult InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback, std::uintptr_t instance,
                  std::uint32_t flags) final;
  MmResult InReset(MidiHandle handle) final;
  MmResult InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) final;
  MmResult InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) final;
  MmResult InStart(MidiHandle handle) final;
  MmResult InStop(MidiHandle handle) final;
  MmResult InUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) final;
  MmResult InClose(MidiHandle handle) final;

  void Sleep(std::uint32_t milliseconds) final;

 protected:
  // One side's ports as the service lists them now. Any thread that counts.
  virtual std::vector<ListedPort> ListPorts(bool output) = 0;
  // Opens the port at `address`: kMmNoError with `stream` set, else why not
  // (kMmAllocated: another program holds it).
  virtual MmResult OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) = 0;
  // The stream's LentBufferInput is made with (handle, callback, instance).
  virtual MmResult OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                             std::uintptr_t instance, std::shared_ptr<InputStream>& stream) = 0;

 private:
  struct Entry {
    std::string address;
    std::string name;
  };
  // The ports as the service lists them now, with their names.
  std::vector<Entry> ListEntries(bool output);
  void CloseAll();

  DeviceList<Entry> devices_{[this](bool output) { return ListEntries(output); }};

  HandleTable<OutputStream> outputs_;
  HandleTable<InputStream> inputs_;
};

}  // namespace kv::midi
