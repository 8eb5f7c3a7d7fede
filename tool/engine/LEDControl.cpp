// TLEDControl: the LED writes over the head's own I2C bus and their record.
#include "engine/LEDControl.h"

#include "engine/HeadI2CBus.h"

namespace {

constexpr unsigned int kSdkSuccess = 20002;
constexpr uint8_t kDACRegister = 2;
constexpr uint8_t kDACCommand = 0x20;
constexpr uint8_t kBrightnessRegister = 59;

}  // namespace

int TLEDControl::Reset() {
    // Only the record is cleared and nothing is sent. Until another value is written, setting off,
    // brightness 0 or DAC 0 then counts as a skip.
    mRecord = TRecord{};
    return 0;
}

bool TLEDControl::WriteDevice(uint8_t address, uint8_t* bytes, uint32_t count) {
    // The bus object lives for this one write; the result is compared before its destructor
    // switches back to the external bus.
    THeadI2CBus bus;
    return bus.Write(address, {bytes, count}) == kSdkSuccess;
}

int TLEDControl::SetState(int32_t state) {
    // This happens before the checks, so the record shows the register byte even after a refused
    // or skipped state.
    mRecord.mDACBytes[0] = kDACRegister;
    if (state != kStateOn && state != kStateOff) {
        ++mRecord.mStateValueErrors;
        return -1;
    }
    if (state == mRecord.mState) {
        ++mRecord.mStateSkips;
        return 0;
    }
    // On drives the DAC to its top, off to 0.
    mRecord.mDACBytes = state == kStateOn ? std::array<uint8_t, 3>{kDACRegister, 0x2F, 0xFF}
                                          : std::array<uint8_t, 3>{kDACRegister, kDACCommand, 0};
    if (!WriteDevice(kDACDevice, mRecord.mDACBytes.data(), 3)) {
        // SetDAC counts its failures here too, as both methods write to the same device.
        ++mRecord.mDACWriteFailures;
        return -1;
    }
    mRecord.mState = state;
    ++mRecord.mStateWrites;
    return 0;
}

int TLEDControl::SetBrightness(uint32_t brightness) {
    if (brightness > kMaximumBrightness) {
        ++mRecord.mBrightnessRangeErrors;
        return -1;
    }
    // The range check above has to come first: it keeps the value small enough for the signed
    // cast.
    if (static_cast<int32_t>(brightness) == mRecord.mBrightness) {
        ++mRecord.mBrightnessSkips;
        return 0;
    }
    // The bytes are recorded before sending. After a failed write they show the attempt, while
    // mBrightness still holds the last value written.
    mRecord.mBrightnessBytes = {kBrightnessRegister, static_cast<uint8_t>(brightness)};
    if (!WriteDevice(kBrightnessDevice, mRecord.mBrightnessBytes.data(), 2)) {
        ++mRecord.mBrightnessWriteFailures;
        return -1;
    }
    mRecord.mBrightness = static_cast<int32_t>(brightness);
    ++mRecord.mBrightnessWrites;
    return 0;
}

int TLEDControl::SetDAC(uint32_t value) {
    if (value > kMaximumDAC) {
        ++mRecord.mDACRangeErrors;
        return -1;
    }
    if (static_cast<int32_t>(value) == mRecord.mDAC) {
        ++mRecord.mDACSkips;
        return 0;
    }
    // The upper four of the 12 bits share a byte with the command: 1000 is 0x3E8 and goes out as
    // 0x23, 0xE8. The top value 4095 gives 0x2F, 0xFF, the same bytes SetState sends for on.
    mRecord.mDACBytes = {kDACRegister, static_cast<uint8_t>((value >> 8) | kDACCommand),
                         static_cast<uint8_t>(value & 0xFF)};
    if (!WriteDevice(kDACDevice, mRecord.mDACBytes.data(), 3)) {
        ++mRecord.mDACWriteFailures;
        return -1;
    }
    mRecord.mDAC = static_cast<int32_t>(value);
    ++mRecord.mDACWrites;
    return 0;
}

int TLEDControl::GetBrightness(int32_t& brightness) {
    // The answer comes from the record, without any bus traffic.
    ++mRecord.mBrightnessReads;
    brightness = mRecord.mBrightness;
    return 0;
}

int TLEDControl::GetDAC(int32_t& value) {
    ++mRecord.mDACReads;
    value = mRecord.mDAC;
    return 0;
}
