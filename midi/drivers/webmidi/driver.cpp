#include "midi/drivers/webmidi/driver.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

namespace kv::midi {

namespace {

// What the bridge's send answers when the message went to the browser.
constexpr int kBridgeSent = 0;
// How long an input port may take to open, and how often it is asked.
constexpr std::chrono::milliseconds kOpenWait{3000};
constexpr std::chrono::milliseconds kOpenPoll{2};

// The ports the browser lists in one direction, still connected, in its
// order, one line each: "<id>\t<name>\n". The listing may grow between two
// calls (a device plugged in), so it is asked for again until it fits.
std::string BridgeListing(bool output) {
  std::string listing(4096, '\0');
  for (;;) {
    const int needed =
        MAIN_THREAD_EM_ASM_INT({ return Module.kvMidiBridge.list($0 ? 'output' : 'input', $1, $2); },
                               output ? 1 : 0, listing.data(), static_cast<int>(listing.size()));
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < listing.size()) {
      listing.resize(static_cast<std::size_t>(needed));
      return listing;
    }
    listing.assign(static_cast<std::size_t>(needed) + 1, '\0');
  }
}

class WebOutput final : public OutputStream {
 public:
  explicit WebOutput(int stream) : stream_(stream) {}
  ~WebOutput() override { Close(); }

  // The browser takes the whole message at once and sends it on its own;
  // once it has the bytes they have left as far as this side can tell.
  MmResult Send(const std::uint8_t* data, std::size_t length) override {
    const int result = MAIN_THREAD_EM_ASM_INT({ return Module.kvMidiBridge.send($0, $1, $2); }, stream_, data,
                                              static_cast<int>(length));
    return result == kBridgeSent ? kMmNoError : kMmNoDriver;
  }
  // A message is in the browser's hands before Send returns: nothing to end.
  void Abort() override {}
  void Close() override {
    if (stream_ != 0) {
      MAIN_THREAD_EM_ASM({ Module.kvMidiBridge.close($0); }, stream_);
      stream_ = 0;
    }
  }

 private:
  int stream_;
};

}  // namespace

// An open input: the bridge hands it each message and the news that its port
// went away, on the main thread, until Close has returned.
class WebInput final : public InputStream {
 public:
  WebInput(MidiHandle handle, MidiInCallback callback, std::uintptr_t instance, std::function<void()> arrived)
      : input_(handle, callback, instance), arrived_(std::move(arrived)) {}
  ~WebInput() override { Close(); }

  MmResult Open(const std::string& address) {
    stream_ = MAIN_THREAD_EM_ASM_INT({ return Module.kvMidiBridge.openInput(UTF8ToString($0), $1); },
                                     address.c_str(), this);
    if (stream_ <= 0) return kMmBadDeviceId;
    WaitUntilOpen();
    return kMmNoError;
  }

  LentBufferInput& Input() override { return input_; }

  // The browser opens an input port in a task of its own, after the call
  // that asked for it, and drops whatever the device sends before then; a
  // pedal answers its first request within milliseconds, so the input must
  // be open before anything is sent. The wait is bounded: a port that never
  // says it is open is used anyway.
  void WaitUntilOpen() {
    const auto deadline = std::chrono::steady_clock::now() + kOpenWait;
    while (MAIN_THREAD_EM_ASM_INT({ return Module.kvMidiBridge.inputOpen($0); }, stream_) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kOpenPoll);
    }
  }
  // Run on the main thread, so once it returns no arrival for this input is
  // running or will start.
  void Close() override {
    if (stream_ > 0) {
      MAIN_THREAD_EM_ASM({ Module.kvMidiBridge.close($0); }, stream_);
      stream_ = 0;
    }
  }

  // Main thread.
  std::uint8_t* ArrivalBuffer(std::size_t length) {
    arrival_.resize(length);
    return arrival_.data();
  }
  void Arrived(std::size_t length) {
    input_.Feed(arrival_.data(), std::min(length, arrival_.size()));
    if (arrived_) arrived_();
  }
  void Gone() {
    if (!gone_) {
      gone_ = true;
      input_.Notify(kMimDeviceGone);
      if (arrived_) arrived_();
    }
  }

 private:
  LentBufferInput input_;
  const std::function<void()> arrived_;
  int stream_ = 0;
  std::vector<std::uint8_t> arrival_;  // main thread only
  bool gone_ = false;                  // main thread only
};

std::vector<ListedPort> WebMidiDriver::ListPorts(bool output) {
  const std::string listing = BridgeListing(output);
  std::vector<ListedPort> ports;
  std::size_t begin = 0;
  while (begin < listing.size()) {
    std::size_t end = listing.find('\n', begin);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    ListedPort port;
    port.address = line.substr(0, tab);
    port.naming.productName = BrowserPortProductName(line.substr(tab + 1));
    // Every port is a product of its own: two pedals of one name become
    // "<name>" and "<name> (2)", as copy 2 of the dialog looks for.
    port.naming.product = port.address;
    ports.push_back(std::move(port));
  }
  return ports;
}

MmResult WebMidiDriver::OpenOutput(const std::string& address, std::shared_ptr<OutputStream>& stream) {
  const int opened =
      MAIN_THREAD_EM_ASM_INT({ return Module.kvMidiBridge.openOutput(UTF8ToString($0)); }, address.c_str());
  if (opened <= 0) return kMmBadDeviceId;  // gone since it was listed
  auto output = std::shared_ptr<WebOutput>(new (std::nothrow) WebOutput(opened));
  if (!output) return kMmNoMemory;
  stream = std::move(output);
  return kMmNoError;
}

MmResult WebMidiDriver::OpenInput(const std::string& address, MidiHandle handle, MidiInCallback callback,
                                  std::uintptr_t instance, std::shared_ptr<InputStream>& stream) {
  auto input = std::shared_ptr<WebInput>(new (std::nothrow) WebInput(handle, callback, instance, arrived_));
  if (!input) return kMmNoMemory;
  if (const MmResult opened = input->Open(address); opened != kMmNoError) return opened;
  stream = std::move(input);
  return kMmNoError;
}

}  // namespace kv::midi

// The bridge's way in, on the main thread.
extern "C" {
EMSCRIPTEN_KEEPALIVE std::uint8_t* kv_webmidi_arrival_buffer(kv::midi::WebInput* input, int length) {
  return input->ArrivalBuffer(length > 0 ? static_cast<std::size_t>(length) : 0u);
}
EMSCRIPTEN_KEEPALIVE void kv_webmidi_arrived(kv::midi::WebInput* input, int length) {
  input->Arrived(length > 0 ? static_cast<std::size_t>(length) : 0u);
}
EMSCRIPTEN_KEEPALIVE void kv_webmidi_gone(kv::midi::WebInput* input) { input->Gone(); }
}
