/*
 * Builds a simulated pedal by wiring a pedal model between a loopback driver and an optional
 * transcript file, and takes that wiring apart on destruction. The construction order follows the
 * captured pointers: transcript, driver, model, device handler, then the request flood.
 */
#include "sim/simulated_pedal.h"

namespace kv::sim {

std::unique_ptr<SimulatedPedal> SimulatedPedal::Create(const Scenario& scenario, std::string& error,
                                                       const std::string& portName) {
  // Uses new rather than make_unique because the constructor is private.
  std::unique_ptr<SimulatedPedal> pedal(new SimulatedPedal());
  PedalModel::Tap tap;
  if (!scenario.transcriptPath.empty()) {
    pedal->transcript_ = std::make_unique<TranscriptWriter>(scenario.transcriptPath);
    if (!pedal->transcript_->IsOpen()) {
      error = "cannot write the transcript '" + scenario.transcriptPath + "'";
      return nullptr;
    }
    TranscriptWriter* writer = pedal->transcript_.get();
    tap = [writer](Direction direction, const std::uint8_t* data, std::size_t length) {
      writer->Write(direction, data, length);
    };
  }
  pedal->driver_ = std::make_unique<midi::LoopbackDriver>(portName);
  midi::LoopbackDriver* driver = pedal->driver_.get();
  pedal->model_ = std::make_unique<PedalModel>(
      scenario,
      [driver](const std::uint8_t* data, std::size_t length, std::uint32_t delayMs) {
        driver->SendToHost(0, data, length, delayMs);
      },
      std::move(tap));
  PedalModel* model = pedal->model_.get();
  driver->SetDeviceHandler([model](std::uint32_t outDevice, const std::uint8_t* data, std::size_t length) {
    // Only output device 0 reaches the model; messages on other devices are dropped here.
    if (outDevice == 0) {
      model->Receive(data, length);
    }
  });
  // Started last, once the model can send through the driver. A rate of 0 starts no thread.
  pedal->flood_ = std::make_unique<RequestFlood>(*model, scenario.floodRequestsPerSecond);
  return pedal;
}

SimulatedPedal::~SimulatedPedal() {
  // Stops the flood thread and detaches the handler first, so neither the thread nor the driver
  // calls into the model while the members are destroyed.
  flood_.reset();
  if (driver_) {
    driver_->SetDeviceHandler({});
  }
}

}  // namespace kv::sim
