// The multimedia MIDI driver: its answers where no device is (the only
// paths a machine without MIDI hardware can run), and the translation of
// the platform's completion reports into the port's own headers.
#include <gtest/gtest.h>

#include <cstring>

#include "midi/drivers/winmm/driver.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

namespace {

using kv::midi::CMidiInPort;
using kv::midi::CMidiOutPort;
using kv::midi::MidiCaps;
using kv::midi::MidiHandle;
using kv::midi::MidiHeader;
using kv::midi::WinmmDriver;
using kv::midi::WinmmInputBinding;

// The device counts are the first indices past the last device, so each open and caps call below
// names no device on any machine, with or without MIDI hardware.
TEST(WinmmDriver, DevicesPastTheCountCannotBeOpenedOrDescribed) {
  WinmmDriver driver;
  const std::uint32_t outs = driver.OutGetNumDevs();
  const std::uint32_t ins = driver.InGetNumDevs();

  // Nonzero to start with, so the check below proves a failing open writes 0 into the handle
  // instead of leaving it as it was.
  MidiHandle handle = 77;
  EXPECT_NE(driver.OutOpen(&handle, outs), kv::midi::kMmNoError);
  EXPECT_EQ(handle, 0u);
  handle = 77;
  EXPECT_NE(driver.InOpen(&handle, ins, &CMidiInPort::InputCallback, 0, kv::midi::kCallbackFunction),
            kv::midi::kMmNoError);
  EXPECT_EQ(handle, 0u);

  MidiCaps caps{};
  // A known name in the caps, so the checks can show that a refused caps request leaves the
  // caller's structure unwritten.
  std::strcpy(caps.productName, "untouched");
  EXPECT_NE(driver.OutGetDevCaps(outs, &caps, kv::midi::kMidiOutCapsSize), kv::midi::kMmNoError);
  EXPECT_STREQ(caps.productName, "untouched");
  EXPECT_NE(driver.InGetDevCaps(ins, &caps, kv::midi::kMidiInCapsSize), kv::midi::kMmNoError);
  EXPECT_STREQ(caps.productName, "untouched");
}

TEST(WinmmDriver, CallsOnHandlesItNeverOpenedFailAndTouchNothing) {
  WinmmDriver driver;
  // A handle no open on this driver returned, so every call below must be refused as an invalid
  // handle.
  const MidiHandle stranger = 0x1234;
  MidiHeader header;
  std::uint8_t bytes[4] = {0xF0, 1, 2, 0xF7};
  header.data = bytes;
  header.bufferLength = sizeof bytes;
  const std::uint32_t size = kv::midi::kMidiHeaderSize;
  // Kept in an array so a failure reports the index of the call: the output calls come first (0 to
  // 4), then the input calls (5 to 11).
  const kv::midi::MmResult results[] = {
      driver.OutPrepareHeader(stranger, &header, size),
      driver.OutLongMsg(stranger, &header, size),
      driver.OutUnprepareHeader(stranger, &header, size),
      driver.OutReset(stranger),
      driver.OutClose(stranger),
      driver.InPrepareHeader(stranger, &header, size),
      driver.InAddBuffer(stranger, &header, size),
      driver.InStart(stranger),
      driver.InStop(stranger),
      driver.InReset(stranger),
      driver.InUnprepareHeader(stranger, &header, size),
      driver.InClose(stranger),
  };
  for (std::size_t i = 0; i < std::size(results); ++i) {
    EXPECT_EQ(results[i], kv::midi::kMmInvalidHandle) << "call " << i;
  }
  // A refused prepare must not mark the header: its driver data stays null and its flags stay
  // zero.
  EXPECT_EQ(header.driverData, nullptr);
  EXPECT_EQ(header.flags.load(), 0u);
}

TEST(WinmmDriver, InputIsOnlyTakenThroughAFunctionCallback) {
  WinmmDriver driver;
  MidiHandle handle = 0;
  // Both are refused: flags of 0 instead of kCallbackFunction, and the function flag with a null
  // callback.
  EXPECT_EQ(driver.InOpen(&handle, 0, &CMidiInPort::InputCallback, 0, 0), kv::midi::kMmInvalidParam);
  EXPECT_EQ(driver.InOpen(&handle, 0, nullptr, 0, kv::midi::kCallbackFunction), kv::midi::kMmInvalidParam);
}

TEST(WinmmDriver, PortsOverItFailCleanlyWithoutADevice) {
  WinmmDriver driver;
  CMidiOutPort out(driver);
  const std::uint32_t pastLast = driver.OutGetNumDevs();
  // The port reports a failed open as 0 but still records the index it was asked for.
  EXPECT_EQ(out.Open(pastLast), 0);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(out.DeviceIndex(), pastLast);
  const std::uint8_t message[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  EXPECT_EQ(out.SendLong(message, sizeof message), 0);
  char name[40];
  std::memset(name, 'x', sizeof name);
  // The buffer is filled with 'x' and has no terminator, so STREQ passes only if GetDeviceName
  // wrote an empty string for an index past the last device.
  out.GetDeviceName(pastLast, name);
  EXPECT_STREQ(name, "");

  // No selection in the list: the all-ones number, which names no input device.
  CMidiInPort in(driver);
  // Start on an index that names no device returns 0 and leaves the port stopped; Close on a port
  // that never started also returns 0.
  in.SetDeviceIndex(0xFFFFFFFFu);
  EXPECT_EQ(in.Start(), 0);
  EXPECT_FALSE(in.IsStarted());
  EXPECT_EQ(in.Close(), 0);
}

TEST(WinmmDriver, OutputDoneReportSetsTheDoneFlagOfTheMirroredHeader) {
  MidiHeader header;
  MIDIHDR platform{};
  // dwUser carries the port's MidiHeader, so the output callback can find the header that this
  // platform header mirrors.
  platform.dwUser = reinterpret_cast<DWORD_PTR>(&header);
  // Open and close reports must leave the done flag clear; only MOM_DONE sets it.
  for (UINT other : {UINT{MOM_OPEN}, UINT{MOM_CLOSE}}) {
    WinmmDriver::OnOutputEvent(nullptr, other, 0, reinterpret_cast<DWORD_PTR>(&platform), 0);
  }
  EXPECT_EQ(header.flags.load() & kv::midi::kMidiHeaderDone, 0u);
  WinmmDriver::OnOutputEvent(nullptr, MOM_DONE, 0, reinterpret_cast<DWORD_PTR>(&platform), 0);
  EXPECT_NE(header.flags.load() & kv::midi::kMidiHeaderDone, 0u);
}

TEST(WinmmDriver, HandedBackInputBufferReachesThePortQueueWithItsBytes) {
  // The port as it would be lent to a device: its callback, itself as instance.
  WinmmDriver driver;
  CMidiInPort port(driver);
  // The binding's address is what the driver gets as the callback instance, and through it the
  // port's callback and the port itself.
  WinmmInputBinding binding{&CMidiInPort::InputCallback, reinterpret_cast<std::uintptr_t>(&port)};

  std::uint8_t buffer[kv::midi::kInputBufferSize] = {};
  // 15 bytes in a buffer of kInputBufferSize, so the queued entry's length must come from
  // dwBytesRecorded and not from the buffer length.
  const std::uint8_t sysex[15] = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x41, 0x5F, 1, 2, 3, 4, 5, 6, 7, 0xF7};
  std::memcpy(buffer, sysex, sizeof sysex);
  MidiHeader header;
  header.data = buffer;
  header.bufferLength = sizeof buffer;
  MIDIHDR platform{};
  platform.lpData = reinterpret_cast<LPSTR>(buffer);
  platform.dwBufferLength = sizeof buffer;
  platform.dwBytesRecorded = sizeof sysex;
  platform.dwFlags = MHDR_DONE | MHDR_PREPARED;
  platform.dwUser = reinterpret_cast<DWORD_PTR>(&header);

  // A short message and a report with no header change nothing.
  WinmmDriver::OnInputEvent(nullptr, MIM_DATA, reinterpret_cast<DWORD_PTR>(&binding), 0x00403C90, 5);
  WinmmDriver::OnInputEvent(nullptr, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(&binding), 0, 5);
  EXPECT_FALSE(port.GetFirstMessage());

  // Carries the platform header; the last argument is passed through as the report's second
  // parameter.
  WinmmDriver::OnInputEvent(nullptr, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(&binding),
                            reinterpret_cast<DWORD_PTR>(&platform), 1234);
  // The recorded count is copied from the platform header into the mirrored header before the port
  // sees it.
  EXPECT_EQ(header.bytesRecorded, sizeof sysex);
  const auto first = port.GetFirstMessage();
  ASSERT_TRUE(first);
  ASSERT_EQ(first.length, sizeof sysex);
  EXPECT_EQ(std::memcmp(first.data, sysex, sizeof sysex), 0);

  // Handed back empty (as a reset does): no entry.
  port.RemoveFirstMessage();
  // A returned buffer with 0 bytes recorded must add no queue entry; the previous entry was
  // removed so the queue starts empty.
  platform.dwBytesRecorded = 0;
  WinmmDriver::OnInputEvent(nullptr, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(&binding),
                            reinterpret_cast<DWORD_PTR>(&platform), 1235);
  EXPECT_FALSE(port.GetFirstMessage());
}

// A broken SysEx comes back as an error report: the seam header it mirrors
// reaches the callback under the same report, with the platform's count and
// flags carried over, so the port can lend it again.
TEST(WinmmDriver, ErrorReportHandsBackTheMirroredHeader) {
  // Records what the callback was handed, so the test can check it after the call.
  struct Seen {
    std::uint32_t message = 0;
    std::uintptr_t param1 = 0;
    std::uint32_t recorded = 0;
    std::uint32_t flags = 0;
  } seen;
  // Has no captures, so it converts to the plain MidiInCallback function pointer; state reaches it
  // only through the instance value, here the address of seen.
  const kv::midi::MidiInCallback record = [](MidiHandle, std::uint32_t message, std::uintptr_t instance,
                                             std::uintptr_t param1, std::uintptr_t) {
    auto& s = *reinterpret_cast<Seen*>(instance);
    s.message = message;
    s.param1 = param1;
    const auto* h = reinterpret_cast<const MidiHeader*>(param1);
    s.recorded = h->bytesRecorded;
    s.flags = h->flags.load();
  };
  WinmmInputBinding binding{record, reinterpret_cast<std::uintptr_t>(&seen)};
  std::uint8_t buffer[64] = {0xF0, 0x41, 0x10};
  MidiHeader header;
  header.data = buffer;
  header.bufferLength = sizeof buffer;
  MIDIHDR platform{};
  platform.lpData = reinterpret_cast<LPSTR>(buffer);
  platform.dwBufferLength = sizeof buffer;
  platform.dwBytesRecorded = 3;
  platform.dwFlags = MHDR_DONE | MHDR_PREPARED;
  platform.dwUser = reinterpret_cast<DWORD_PTR>(&header);

  WinmmDriver::OnInputEvent(nullptr, MIM_LONGERROR, reinterpret_cast<DWORD_PTR>(&binding),
                            reinterpret_cast<DWORD_PTR>(&platform), 7);
  // The error report keeps its kind and swaps param1 from the platform header to the mirrored
  // header. The flags are translated: MHDR_DONE | MHDR_PREPARED becomes kMidiHeaderDone |
  // kMidiHeaderPrepared, and the count 3 is carried over.
  EXPECT_EQ(seen.message, kv::midi::kMimLongError);
  EXPECT_EQ(seen.param1, reinterpret_cast<std::uintptr_t>(&header));
  EXPECT_EQ(seen.recorded, 3u);
  EXPECT_EQ(seen.flags, kv::midi::kMidiHeaderDone | kv::midi::kMidiHeaderPrepared);
}

}  // namespace
