// The simulated camera firmware's vendor requests. Choices where the host side leaves the far
// side open:
// - RW_EEPROM and RW_FULL_E carry the EEPROM byte address in their value. The head structure
//   EEPROM of a USB head sits behind the firmware's own EEPROM port and is read and written at
//   that address directly; other EEPROMs get the address in front of the data on the bus, two
//   bytes for the head's 64 KiB EEPROMs and for RW_FULL_E, else its low byte.
// - The data stage of a write always completes; GET_REGS byte 0 bit 1 then tells whether the bus
//   acknowledged it. A read that no device acknowledges is stalled, so the host sees it fail.
// - RW_EEPROM and RW_FULL_E without data to device 0 are the FPGA start and boot requests.
// - The head memory is 512 KiB; QUELL_STAT with a block number queues its 512 bytes from block
//   x 256 on the bulk in pipe.
// - GET_REV answers the firmware release (low, high byte), the head's firmware version, 0, the
//   external bus flag and 0.
#include "sim/usb/UsbHeadFirmware.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "device/DeviceUSBRequests.h"
#include "sim/usb/SimulatedUsbDevice.h"

namespace OrvelSim {
namespace {

namespace Request = OrvelUsb::Request;

// Bit 7 of the request type is the USB direction bit: set, the data stage runs from device to
// host.
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kHighestI2CAddress = 127;
// With the fault bit cleared, the idle value 0x06 becomes 0x04; the other bit stays set either
// way.
constexpr uint8_t kHeadFlagsIdle = 0x06;
constexpr uint8_t kHeadFlagTecInOrder = 0x02;
// Blocks start 256 bytes apart but carry 512, so neighbours overlap by half: block 1 covers bytes
// 256 to 767, block 2 covers 512 to 1023.
constexpr size_t kHeadMemoryBlockUnit = 256;
constexpr size_t kHeadMemoryBlockBytes = 512;

int Moved(size_t bytes) {
    return static_cast<int>(bytes);
}

int Stalled() {
    return -EPIPE;
}

// The answer bytes, cut to the data stage the host gave.
int Answer(std::span<uint8_t> data, std::span<const uint8_t> answer) {
    // The whole data stage counts as moved, so what lies beyond the answer must read zero and not
    // old buffer content: a 1-byte answer in a 4-byte stage gives that byte, three zeros and a
    // result of 4.
    std::fill(data.begin(), data.end(), 0);
    const size_t count = std::min(data.size(), answer.size());
    std::copy_n(answer.begin(), count, data.begin());
    return Moved(data.size());
}

// A request to index 0 that carries data or a nonzero value is no FPGA control; it falls through
// to EepromTransfer, which stalls index 0.
bool IsFpgaControl(const UsbControlSetup& setup, std::span<const uint8_t> data) {
    return setup.index == 0 && setup.value == 0 && data.empty();
}

}  // namespace

UsbHeadFirmware::UsbHeadFirmware(SimulatedHead& head, UsbHeadFirmwareOptions options)
    : mHead(head),
      mOptions(options),
      mExternalBus(head.Faults()),
      mHeadMemory(kHeadMemoryBytes, 0) {}

// Counters, recorded decode commands, hooks, head memory and the booted FPGA image with its
// configured state survive a restart. An FPGA load under way does not: it has to begin again with
// the erase.
void UsbHeadFirmware::Restart() {
    mLastWriteAcknowledged = false;
    mPollingOn = true;
    mInterruptEnabled = false;
    mFpgaErased = false;
    mFpgaStarted = false;
}

void UsbHeadFirmware::SetHeadMemory(size_t offset, std::span<const uint8_t> bytes) {
    if (offset >= mHeadMemory.size()) {
        return;
    }
    // Bytes past the end of the memory are dropped: four bytes at 0x7FFFE store only the first
    // two.
    const size_t count = std::min(bytes.size(), mHeadMemory.size() - offset);
    std::copy_n(bytes.begin(), count, mHeadMemory.begin() + static_cast<ptrdiff_t>(offset));
}

// An empty function removes the hook, as it is tested before each call.
void UsbHeadFirmware::SetDecodeCommandHook(std::function<void(uint16_t)> hook) {
    mDecodeCommandHook = std::move(hook);
}

void UsbHeadFirmware::SetEventCountSource(std::function<std::array<uint8_t, 6>()> source) {
    mEventCountSource = std::move(source);
}

void UsbHeadFirmware::SetStopCommandHook(std::function<void()> hook) {
    mStopCommandHook = std::move(hook);
}

int UsbHeadFirmware::Serve(const UsbControlSetup& setup, std::span<uint8_t> data,
                           SimulatedUsbDevice& device, uint16_t release) {
    return (setup.requestType & kDirectionIn) != 0 ? ServeIn(setup, data, release)
                                                   : ServeOut(setup, data, device);
}

// Bus and EEPROM writes end here, so the flag tells of the latest one. Reads, and requests stalled
// before they reach a device, leave it unchanged. The byte count is returned even after a nack, so
// the host learns of the failure only by asking GET_REGS.
int UsbHeadFirmware::Written(I2CResult result, size_t bytes) {
    mLastWriteAcknowledged = result == I2CResult::Ack;
    return Moved(bytes);
}

// The pointer is one register byte from ServeIn, or the one or two EEPROM address bytes from
// EepromTransfer.
int UsbHeadFirmware::RegisterRead(I2CBus& bus, uint8_t address, std::span<const uint8_t> pointer,
                                  std::span<uint8_t> data) {
    if (bus.WriteRead(address, pointer, data) != I2CResult::Ack) {
        return Stalled();
    }
    return Moved(data.size());
}

int UsbHeadFirmware::ServeOut(const UsbControlSetup& setup, std::span<uint8_t> data,
                              SimulatedUsbDevice& device) {
    // The I2C address is the low byte of the index. QUELL_STAT uses the whole index as a block
    // number, and EepromTransfer checks the whole index itself.
    const auto address = static_cast<uint8_t>(setup.index);
    switch (setup.request) {
        case Request::kRwFpga: {
            // The register number goes in front of the data in the same bus write: value 144 with
            // data 0x01 sends 0x90 0x01.
            std::vector<uint8_t> bytes{static_cast<uint8_t>(setup.value)};
            bytes.insert(bytes.end(), data.begin(), data.end());
            return Written(mHead.Bus().Write(address, bytes), data.size());
        }
        case Request::kRwI2C:
            return Written(mHead.Bus().Write(address, data), data.size());
        case Request::kRwEeprom:
            if (IsFpgaControl(setup, data)) {
                // A start counts only after an erase; without one the flag stays false and the
                // next boot does not configure the FPGA.
                mFpgaStarted = mFpgaErased;
                return Moved(0);
            }
            return EepromTransfer(false, false, setup, data);
        case Request::kRwFullE:
            if (IsFpgaControl(setup, data)) {
                BootFpga(device);
                return Moved(0);
            }
            return EepromTransfer(false, true, setup, data);
        case Request::kExtBrstI2C:
            if (!mOptions.externalI2CBus) {
                return Stalled();
            }
            return Written(mExternalBus.Write(address, data), data.size());
        case Request::kStartAcq:
            ++mInterfaceStarts;
            return Moved(data.size());
        case Request::kAutoEm:
            // A short write replaces only the leading bytes; the rest keep their earlier values.
            std::copy_n(data.begin(), std::min(data.size(), mAutoEm.size()), mAutoEm.begin());
            return Moved(data.size());
        case Request::kQuellStat:
            return QueueHeadMemory(setup.index, device);
        case Request::kVrUpload:
            // Blocks still waiting on the bulk out pipe are thrown away here, so that BootFpga
            // gathers only what arrives after the erase.
            device.TakeWritten(OrvelUsb::kBulkOutEndpoint);
            mFpgaErased = true;
            mFpgaStarted = false;
            // The configured state drops at once, while the last booted image stays readable until
            // another boot succeeds.
            mFpgaConfigured = false;
            return Moved(data.size());
        case Request::kEepWrOn:
        case Request::kEepWrOff:
            return ProtectedAccess(setup.request == Request::kEepWrOn, data);
        case Request::kEnIrq:
            // A request without data switches the interrupt off, as a zero byte does.
            mInterruptEnabled = !data.empty() && data[0] != 0;
            return Moved(data.size());
        case Request::kUsrCmd:
            ++mStopCommands;
            // The count is raised before the hook runs, so a hook that reads StopCommands already
            // sees this command.
            if (mStopCommandHook) {
                mStopCommandHook();
            }
            return Moved(data.size());
        case Request::kDecodeCmd:
            if (setup.value == OrvelUsb::DecodeCommand::kTemperatureOption) {
                // Cleared first so that a short write leaves no old byte behind: one byte 5
                // written over {1, 2} gives {5, 0}. The data of other decode commands is not kept.
                mTemperatureOption = {};
                std::copy_n(data.begin(), std::min(data.size(), mTemperatureOption.size()),
                            mTemperatureOption.begin());
            }
            mDecodeCommands.push_back(setup.value);
            if (mDecodeCommandHook) {
                mDecodeCommandHook(setup.value);
            }
            return Moved(data.size());
        case Request::kPollOnOff:
            mPollingOn = !data.empty() && data[0] != 0;
            return Moved(data.size());
        default:
            return Stalled();
    }
}

int UsbHeadFirmware::ServeIn(const UsbControlSetup& setup, std::span<uint8_t> data,
                             uint16_t release) {
    const auto address = static_cast<uint8_t>(setup.index);
    const std::array<uint8_t, 1> registerPointer{static_cast<uint8_t>(setup.value)};
    switch (setup.request) {
        case Request::kRwFpga:
            return RegisterRead(mHead.Bus(), address, registerPointer, data);
        case Request::kRwI2C:
            // A plain read sends no register pointer, unlike the FPGA register read above.
            if (mHead.Bus().Read(address, data) != I2CResult::Ack) {
                return Stalled();
            }
            return Moved(data.size());
        case Request::kRwEeprom:
            return EepromTransfer(true, false, setup, data);
        case Request::kRwFullE:
            return EepromTransfer(true, true, setup, data);
        case Request::kGetRegs: {
            const uint8_t status = mLastWriteAcknowledged ? OrvelUsb::kGetRegsAcknowledged : 0;
            return Answer(data, std::array<uint8_t, 4>{status, 0, 0, 0});
        }
        case Request::kGetRev:
            // The release goes low byte first: 0x1234 is answered as 0x34, 0x12.
            return Answer(
                data, std::array<uint8_t, 6>{
                          static_cast<uint8_t>(release & 0xFF), static_cast<uint8_t>(release >> 8),
                          static_cast<uint8_t>(mHead.Description().firmwareVersion), 0,
                          static_cast<uint8_t>(mOptions.externalI2CBus ? 1 : 0), 0});
        case Request::kEnbwCnt:
            return Answer(data, std::array<uint8_t, 1>{static_cast<uint8_t>(mFpgaConfigured)});
        case Request::kStpbwCnt:
            return Answer(data, std::array<uint8_t, 1>{mOptions.headStatusByte});
        case Request::kAutoEm:
            return Answer(data, mAutoEm);
        case Request::kQuellStat: {
            // A combined answer given in the head's description takes precedence over the
            // simulated temperature.
            if (const auto& described = mHead.Description().combinedRead) {
                return Answer(data, *described);
            }
            // The temperature is rounded to whole degrees and clamped to a signed byte before the
            // cast: -20.6 becomes -21 and is sent as 0xEB, and anything below -128 is sent as
            // 0x80.
            const auto celsius = static_cast<int8_t>(
                std::clamp(std::lround(mHead.Thermal().Temperature()), -128L, 127L));
            return Answer(data, std::array<uint8_t, 3>{static_cast<uint8_t>(celsius), 0, 0});
        }
        case Request::kDecodeCmd:
            if (setup.value != OrvelUsb::DecodeCommand::kTemperatureOption) {
                return Stalled();
            }
            return Answer(data, mTemperatureOption);
        case Request::kHeadFlags: {
            // Either an injected over-temperature fault or a tripped thermal model clears the
            // flag.
            const bool tecOver = mHead.Faults().overTemperature || mHead.Thermal().IsTripped();
            const auto flags = static_cast<uint8_t>(tecOver ? kHeadFlagsIdle & ~kHeadFlagTecInOrder
                                                            : kHeadFlagsIdle);
            return Answer(data, std::array<uint8_t, 1>{flags});
        }
        case Request::kEventCounts:
            return Answer(data, mEventCountSource ? mEventCountSource() : std::array<uint8_t, 6>{});
        case Request::kExtRdmI2C:
            if (!mOptions.externalI2CBus) {
                return Stalled();
            }
            return RegisterRead(mExternalBus, address, registerPointer, data);
        case Request::kExtBrstI2C:
            // Without the external bus the test stops at its first half, so the bus is not
            // touched.
            if (!mOptions.externalI2CBus || mExternalBus.Read(address, data) != I2CResult::Ack) {
                return Stalled();
            }
            return Moved(data.size());
        default:
            return Stalled();
    }
}

int UsbHeadFirmware::EepromTransfer(bool in, bool twoByteRequest, const UsbControlSetup& setup,
                                    std::span<uint8_t> data) {
    // The full 16-bit index is checked before it is narrowed; cut first, 0x0151 would pass as
    // address 81.
    if (setup.index == 0 || setup.index > kHighestI2CAddress) {
        return Stalled();
    }
    const auto address = static_cast<uint8_t>(setup.index);
    const EepromMedium medium = mHead.Description().eepromMedium;
    // Only the address that matches the head's medium takes the direct port; address 81 on a head
    // with the Usb82 medium goes over the I2C bus.
    const bool structurePort = (medium == EepromMedium::Usb81 && address == 81) ||
                               (medium == EepromMedium::Usb82 && address == 82);
    if (structurePort) {
        EepromMemory& memory = mHead.StructureEeprom();
        // This path bypasses the bus, so an injected nack for the address has to be looked up
        // here. It stalls a read, whereas a write completes with the memory untouched and is
        // reported as not acknowledged.
        const bool answers = !mHead.Faults().IsI2CNack(address);
        if (in) {
            if (!answers) {
                return Stalled();
            }
            memory.ReadAt(setup.value, data);
            return Moved(data.size());
        }
        return Written(answers ? memory.WriteAt(setup.value, data) : I2CResult::AddressNack,
                       data.size());
    }
    // For value 0x0123 a two-byte device gets 0x01 then 0x23, a one-byte device only 0x23.
    const bool twoByteDevice = twoByteRequest || mHead.AdditionalDataEeprom(address) != nullptr;
    std::vector<uint8_t> pointer;
    if (twoByteDevice) {
        pointer.push_back(static_cast<uint8_t>(setup.value >> 8));
    }
    pointer.push_back(static_cast<uint8_t>(setup.value & 0xFF));
    if (in) {
        return RegisterRead(mHead.Bus(), address, pointer, data);
    }
    // Address and data must travel in one bus write, the address first.
    pointer.insert(pointer.end(), data.begin(), data.end());
    return Written(mHead.Bus().Write(address, pointer), data.size());
}

// The firmware takes only its own unlock text.
int UsbHeadFirmware::ProtectedAccess(bool open, std::span<const uint8_t> text) {
    const auto& expected = OrvelUsb::kProtectedAccessUnlockText;
    // The sizes must agree before the comparison, which runs over the length of the host's text
    // and would otherwise read past the expected one or accept a mere prefix. Closing needs the
    // text as well, and a wrong text leaves the protection as it was.
    if (text.size() != expected.size() ||
        !std::equal(text.begin(), text.end(), expected.begin(), [](uint8_t byte, char character) {
            return byte == static_cast<uint8_t>(character);
        })) {
        return Stalled();
    }
    mHead.SetProtectedAccess(open);
    return Moved(text.size());
}

// The configuration memory takes what came over the bulk pipe since the erase, when the erase
// and the start came first; the pin then reads 1.
void UsbHeadFirmware::BootFpga(SimulatedUsbDevice& device) {
    std::vector<uint8_t> image;
    // The pipe is emptied even when the boot is going to fail, so the blocks of a failed attempt
    // do not end up in a later image.
    for (const std::vector<uint8_t>& block : device.TakeWritten(OrvelUsb::kBulkOutEndpoint)) {
        image.insert(image.end(), block.begin(), block.end());
    }
    // A failed boot also clears an earlier configured state but keeps the earlier image.
    mFpgaConfigured = mFpgaErased && mFpgaStarted && !image.empty();
    if (mFpgaConfigured) {
        mFpgaImage = std::move(image);
    }
    // Each boot uses up the erase and the start, whatever its outcome; the next one needs both
    // again.
    mFpgaErased = false;
    mFpgaStarted = false;
}

int UsbHeadFirmware::QueueHeadMemory(uint16_t block, SimulatedUsbDevice& device) {
    // The reply is a full 512 bytes, zero-filled where the memory ends: block 2047 starts at
    // 524032 and has 256 bytes left, and from block 2048 on all are zero.
    std::vector<uint8_t> bytes(kHeadMemoryBlockBytes, 0);
    const size_t offset = size_t{block} * kHeadMemoryBlockUnit;
    if (offset < mHeadMemory.size()) {
        const size_t count = std::min(bytes.size(), mHeadMemory.size() - offset);
        std::copy_n(mHeadMemory.begin() + static_cast<ptrdiff_t>(offset), count, bytes.begin());
    }
    device.QueueIn(OrvelUsb::kBulkInEndpoint, std::move(bytes));
    // The control request itself moves no bytes; the host fetches the block from the bulk in pipe.
    return Moved(0);
}

}  // namespace OrvelSim
