#include "sim/host_messages.h"

namespace kv::sim {

HostMessages::HostMessages(PedalModel& model)
    : model_(model), buffer_(kBufferSize), input_(1, &HandBack, reinterpret_cast<std::uintptr_t>(this)) {
  header_.data = buffer_.data();
  header_.bufferLength = static_cast<std::uint32_t>(buffer_.size());
  input_.Prepare(&header_, midi::kMidiHeaderSize);
  input_.Add(&header_, midi::kMidiHeaderSize);
  input_.Start();
}

void HostMessages::Feed(const std::uint8_t* data, std::size_t length) { input_.Feed(data, length); }

void HostMessages::HandBack(midi::MidiHandle, std::uint32_t message, std::uintptr_t instance,
                            std::uintptr_t param1, std::uintptr_t) {
  auto* self = reinterpret_cast<HostMessages*>(instance);
  auto* header = reinterpret_cast<midi::MidiHeader*>(param1);
  if (header == nullptr) return;
  // A message cut short comes back as an error: it is no message for the
  // model, but the buffer must be lent again or the pedal goes deaf.
  if (message == midi::kMimLongError) {
    self->input_.Add(header, midi::kMidiHeaderSize);
    return;
  }
  if (message != midi::kMimLongData || header->bytesRecorded == 0) return;
  self->model_.Receive(header->data, header->bytesRecorded);
  self->input_.Add(header, midi::kMidiHeaderSize);
}

}  // namespace kv::sim
