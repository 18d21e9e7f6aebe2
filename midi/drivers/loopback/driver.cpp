/*
 * Maps the stream driver's listing and open calls onto one LoopbackWire shared with every stream
 * it opens. An output stream hands each whole message to the wire's device handler on the sender's
 * thread. An input stream attaches its LentBufferInput to the wire, whose own thread feeds queued
 * device bytes into it. A device address is its index in the name list, written in decimal. Once
 * unplugged, both lists are empty and every open fails.
 */
#include "midi/drivers/loopback/driver.h"

#include <charconv>

namespace kv::midi {

namespace {

// A device is opened by its number in its list, written out.
bool DeviceOf(const std::string& address, std::uint32_t& device) {
  // The whole address must be digits that fit 32 bits: "12" gives 12, while "12a", "", "-1" or a
  // value above 4294967295 fail.
  const char* end = address.data() + address.size();
  const auto [stop, error] = std::from_chars(address.data(), end, device);
  return error == std::errc() && stop == end;
}

class LoopbackOutput final : public OutputStream {
 public:
  LoopbackOutput(std::shared_ptr<LoopbackWire> wire, std::uint32_t device)
      : wire_(std::move(wire)), device_(device) {}
  // The device side takes the whole message at once: nothing is ever left
  // to abort.
  MmResult Send(const std::uint8_t* data, std::size_t length) override {
    // The wire's result is passed on: kMmNoDriver once unplugged, otherwise kMmNoError after the
    // handler has returned.
    return wire_->ToDevice(device_, data, length);
  }
  void Abort() override {}
  void Close() override {}

 private:
  const std::shared_ptr<LoopbackWire> wire_;
  const std::uint32_t device_;
};

class LoopbackInput final : public InputStream {
 public:
  LoopbackInput(std::shared_ptr<LoopbackWire> wire, std::uint32_t device, MidiHandle handle,
                MidiInCallback callback, std::uintptr_t instance)
      : wire_(std::move(wire)), device_(device), input_(handle, callback, instance) {}
  // Detach waits until the wire is no longer feeding or notifying input_, so the member is never
  // destroyed under the wire's thread. A second Close finds the slot no longer holding input_ and
  // only waits.
  ~LoopbackInput() override { Close(); }
  LoopbackInput(const LoopbackInput&) = delete;
  LoopbackInput& operator=(const LoopbackInput&) = delete;

  LentBufferInput& Input() override { return input_; }
  void Close() override { wire_->Detach(device_, &input_); }

 private:
  const std::shared_ptr<LoopbackWire> wire_;
  const std::uint32_t device_;
  LentBufferInput input_;
};

std::vector<ListedPort> Listed(const std::vector<std::string>& names) {
  std::vector<ListedPort> ports;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each device its own product, so only a repeated name is numbered.
    const std::string number = std::to_string(i);
    ports.push_back(ListedPort{number, PortNaming{names[i], number, {}}});
  }
  return ports;
}

}  // namespace

LoopbackDriver::LoopbackDriver(std::vector<std::string> outNames, std::vector<std::string> inNames)
    : outNames_(std::move(outNames)),
      inNames_(std::move(inNames)),
      wire_(std::make_shared<LoopbackWire>(inNames_.size())) {}

// The link goes quiet before the base closes what is still open, so no
// delivery calls back into a driver half taken apart.
LoopbackDriver::~LoopbackDriver() { wire_->Stop(); }

void LoopbackDriver::SetDeviceHandler(DeviceHandler handler) { wire_->SetDeviceHandler(std::move(handler)); }

void LoopbackDriver::SendToHost(std::uint32_t inDevice, const std::uint8_t* data, std::size_t length,
                                std::uint32_t delayMs) {
  // The flag tells the wire to drop a final 0xF7 and then report a gap.
  wire_->ToHost(inDevice, data, length, delayMs, false);
}

void LoopbackDriver::SendBrokenToHost(std::uint32_t inDevice, const std::vector<std::uint8_t>& bytes,
                                      std::uint32_t delayMs) {
  wire_->ToHost(inDevice, bytes.data(), bytes.size(), delayMs, true);
}

bool LoopbackDriver::WaitIdle(std::chrono::milliseconds limit) { return wire_->WaitIdle(limit); }

void LoopbackDriver::Unplug() { wire_->Unplug(); }

std::vector<ListedPort> LoopbackDriver::ListPorts(bool output) {
  if (wire_->Unplugged()) return {};
  return Listed(output ? outNames_ : inNames_);
}

MmResult LoopbackDriver::OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) {
  std::uint32_t device = 0;
  // The range check is made here because outputs never attach, so several outputs may open the
  // same device.
  if (!DeviceOf(address, device) || device >= outNames_.size() || wire_->Unplugged()) return kMmBadDeviceId;
  stream = std::make_shared<LoopbackOutput>(wire_, device);
  return kMmNoError;
}

MmResult LoopbackDriver::OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                                   std::uintptr_t instance, std::shared_ptr<InputStream>& stream) {
  std::uint32_t device = 0;
  // Only the parse is checked here. Attach rejects an index past the list or an unplugged wire
  // (kMmBadDeviceId) and a second open (kMmAllocated).
  if (!DeviceOf(address, device)) return kMmBadDeviceId;
  // The stream is built before Attach because Attach needs the address of its LentBufferInput. If
  // Attach fails, the stream is destroyed on return, and its Close leaves any input already on the
  // device untouched.
  auto input = std::make_shared<LoopbackInput>(wire_, device, handle, callback, instance);
  if (const MmResult attached = wire_->Attach(device, &input->Input()); attached != kMmNoError)
    return attached;
  stream = std::move(input);
  return kMmNoError;
}

}  // namespace kv::midi
