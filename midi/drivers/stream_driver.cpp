/*
 * Implements the MidiDriver calls once for every stream-based service, on three shared pieces: a
 * DeviceList that maps device numbers to the service's port addresses and names, and two
 * HandleTables that map handles to open output and input streams. Each handle call first looks up
 * its stream and answers kMmInvalidHandle when there is none; input calls then go to the stream's
 * LentBufferInput. Output is synchronous, with OutLongMsg sending the header's bytes before it
 * returns. Closing always ends a stream's reader before its input is reset, so no buffer is fed
 * after it has come back.
 */
#include "midi/drivers/stream_driver.h"

#include <chrono>
#include <thread>

#include "midi/drivers/header_rules.h"

namespace kv::midi {

// Streams the caller never closed are closed here.
StreamDriver::~StreamDriver() { CloseAll(); }

void StreamDriver::CloseAll() {
  // RemoveAll takes every stream out of the table first, so no handle call finds one while it
  // closes. The reader ends before the input is reset, as in InClose.
  for (auto& input : inputs_.RemoveAll()) {
    input->Close();
    input->Input().Reset();
  }
  for (auto& output : outputs_.RemoveAll()) output->Close();
}

// Names are worked out over the whole side's list at once, so that duplicate products get
// numbered. Entries pair ports and names index by index, one name per port in order.
std::vector<StreamDriver::Entry> StreamDriver::ListEntries(bool output) {
  const std::vector<ListedPort> ports = ListPorts(output);
  std::vector<PortNaming> naming;
  for (const ListedPort& port : ports) naming.push_back(port.naming);
  const std::vector<std::string> names = ListNames(naming);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < ports.size(); ++i) entries.push_back(Entry{ports[i].address, names[i]});
  return entries;
}

std::uint32_t StreamDriver::OutGetNumDevs() { return devices_.Count(true); }

MmResult StreamDriver::OutGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t) {
  return devices_.Caps(true, device, caps);
}

MmResult StreamDriver::OutOpen(MidiHandle* handle, std::uint32_t device) {
  // Past the null check the handle is zeroed first, so every failure below leaves it 0.
  if (handle == nullptr) return kMmInvalidParam;
  *handle = 0;
  Entry entry;
  // A number outside the last listing gets kMmBadDeviceId.
  if (!devices_.Find(true, device, entry)) return kMmBadDeviceId;
  std::shared_ptr<OutputStream> stream;
  // The service's own failure is passed on unchanged, for example kMmAllocated when another
  // program holds the port.
  if (const MmResult opened = OpenOutput(entry.address, stream); opened != kMmNoError) return opened;
  *handle = outputs_.Add(std::move(stream));
  return kMmNoError;
}

MmResult StreamDriver::OutClose(MidiHandle handle) {
  auto stream = outputs_.Remove(handle);
  if (!stream) return kMmInvalidHandle;
  stream->Close();
  return kMmNoError;
}

// The stream is only checked to exist; the header rules are the shared ones.
MmResult StreamDriver::OutPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  if (!outputs_.Find(handle)) return kMmInvalidHandle;
  return PrepareHeader(header, headerSize);
}

MmResult StreamDriver::OutLongMsg(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  auto stream = outputs_.Find(handle);
  if (!stream) return kMmInvalidHandle;
  // When the header is refused, nothing is sent.
  if (const MmResult checked = QueueHeader(header, headerSize); checked != kMmNoError) {
    return checked;
  }
  // This blocks until every byte has left, or until OutReset or OutClose ends the send.
  const MmResult sent = stream->Send(header->data, header->bufferLength);
  // The header is ended whether the send worked or not, with the outcome passed along.
  EndOutputMessage(header, sent == kMmNoError);
  return sent;
}

MmResult StreamDriver::OutUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  if (!outputs_.Find(handle)) return kMmInvalidHandle;
  return UnprepareHeader(header, headerSize);
}

MmResult StreamDriver::OutReset(MidiHandle handle) {
  auto stream = outputs_.Find(handle);
  if (!stream) return kMmInvalidHandle;
  // Only a send in progress fails; the stream stays open for later sends.
  stream->Abort();
  return kMmNoError;
}

std::uint32_t StreamDriver::InGetNumDevs() { return devices_.Count(false); }

MmResult StreamDriver::InGetDevCaps(std::uint32_t device, MidiCaps* caps, std::uint32_t) {
  return devices_.Caps(false, device, caps);
}

MmResult StreamDriver::InOpen(MidiHandle* handle, std::uint32_t device, MidiInCallback callback,
                              std::uintptr_t instance, std::uint32_t flags) {
  if (handle == nullptr) return kMmInvalidParam;
  *handle = 0;
  // Only function callbacks are accepted.
  if (flags != kCallbackFunction || callback == nullptr) return kMmInvalidParam;
  Entry entry;
  if (!devices_.Find(false, device, entry)) return kMmBadDeviceId;
  // The handle is reserved before opening, so the input stream is built with the handle it will
  // keep.
  const MidiHandle reserved = inputs_.Reserve();
  std::shared_ptr<InputStream> stream;
  if (const MmResult opened = OpenInput(entry.address, reserved, callback, instance, stream);
      opened != kMmNoError) {
    return opened;
  }
  // The open notice goes out before the stream is listed and before the caller gets the handle.
  stream->Input().Notify(kMimOpen);
  inputs_.Put(reserved, std::move(stream));
  *handle = reserved;
  return kMmNoError;
}

MmResult StreamDriver::InReset(MidiHandle handle) {
  auto stream = inputs_.Find(handle);
  if (!stream) return kMmInvalidHandle;
  // The stream stays open and its reader keeps running; only the input is reset.
  stream->Input().Reset();
  return kMmNoError;
}

MmResult StreamDriver::InPrepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  auto stream = inputs_.Find(handle);
  return stream ? stream->Input().Prepare(header, headerSize) : kMmInvalidHandle;
}

MmResult StreamDriver::InAddBuffer(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  auto stream = inputs_.Find(handle);
  return stream ? stream->Input().Add(header, headerSize) : kMmInvalidHandle;
}

MmResult StreamDriver::InStart(MidiHandle handle) {
  auto stream = inputs_.Find(handle);
  if (!stream) return kMmInvalidHandle;
  stream->Input().Start();
  return kMmNoError;
}

MmResult StreamDriver::InStop(MidiHandle handle) {
  auto stream = inputs_.Find(handle);
  if (!stream) return kMmInvalidHandle;
  stream->Input().Stop();
  return kMmNoError;
}

MmResult StreamDriver::InUnprepareHeader(MidiHandle handle, MidiHeader* header, std::uint32_t headerSize) {
  auto stream = inputs_.Find(handle);
  return stream ? stream->Input().Unprepare(header, headerSize) : kMmInvalidHandle;
}

MmResult StreamDriver::InClose(MidiHandle handle) {
  // Removing the stream first means no other call finds it while it closes.
  auto stream = inputs_.Remove(handle);
  if (!stream) return kMmInvalidHandle;
  // The reader ends first; then any buffer still lent comes back, empty, so
  // that once this returns the driver holds no buffer and calls nothing.
  stream->Close();
  stream->Input().Reset();
  // The close notice is the last thing sent, after every buffer has come back.
  stream->Input().Notify(kMimClose);
  return kMmNoError;
}

// This blocks the calling thread.
void StreamDriver::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kv::midi
