// The TTL lines, DAC outputs, shutters, baseline settings, data modes and raw I2C calls through
// the C API over the simulated USB Vexa Ultra, and the acquisition status with the device's
// error word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/FilterMode.h"
#include "api/LoadedHeadFixture.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"

namespace {

using OrvelSim::I2CTransfer;

// Every test starts with slot 0 holding the camera of usb-vexa-ultra.ini and an empty bus log, so
// an expected list of writes can be compared whole, in order, with what the test's own calls sent.
class ApiHeadOutputsTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead("usb-vexa-ultra.ini");
        // ASSERT rather than EXPECT: the answers that depend on the camera type, such as 20992 for
        // the baseline offset, hold for type 17.
        ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 17);
        // Cleared last, or the transfers of bringing the camera up would stand in front of the
        // writes a test expects.
        Head().Bus().Log().Clear();
    }

    static I2CTransfer Write(uint8_t address, std::vector<uint8_t> bytes) {
        return I2CTransfer{I2CTransfer::Direction::Write, address, std::move(bytes),
                           OrvelSim::I2CResult::Ack};
    }

    // Keeps the order of the bus log and removes nothing from it, so a later call in the same test
    // also has to expect the earlier writes to that address.
    std::vector<I2CTransfer> WritesTo(uint8_t address) {
        std::vector<I2CTransfer> writes;
        for (const I2CTransfer& transfer : Traffic()) {
            // The one-byte register selections on the control device (0x70) come from the
            // reads of the monitor thread Initialize starts, at any time.
            const bool selection = address == 0x70 && transfer.bytes.size() == 1;
            // Length tells the two kinds of write to 0x70 apart: a lone register number is
            // dropped, while a register with its value, such as {0x2A, 0x01}, stays.
            if (transfer.address == address &&
                transfer.direction == I2CTransfer::Direction::Write && !selection) {
                writes.push_back(transfer);
            }
        }
        return writes;
    }
};

TEST_F(ApiHeadOutputsTest, LineDirectionWritesThePatternOfAllLines) {
    int number = -1;
    EXPECT_EQ(GetNumberIO(&number), 20002u);
    EXPECT_EQ(number, 8);
    EXPECT_EQ(SetIODirection(3, 0), 20002u);
    EXPECT_EQ(Settings().mIODirection[3], 0);
    EXPECT_EQ(WritesTo(0x3B), (std::vector<I2CTransfer>{Write(0x3B, {0xFF})}));
    // Checks in order: GetNumberIO answers first.
    struct Case {
        int index;
        int direction;
        unsigned int result;
    };
    // Lines run from 0 to 7, so 8 is the first index refused. A bad index gives 20066 and a bad
    // direction 20067.
    for (const Case& c : std::vector<Case>{{8, 0, 20066}, {-1, 1, 20066}, {0, 2, 20067}}) {
        EXPECT_EQ(SetIODirection(c.index, c.direction), c.result) << c.index << " " << c.direction;
    }
    // The null pointer is refused, and the log still gets a number, 0, in place of the value that
    // cannot be read.
    EXPECT_EQ(GetNumberIO(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetNumberIO").back(), "Result: ui ret[ 20066 ]  number[ 0 ]");
}

TEST_F(ApiHeadOutputsTest, DACBlocksAreLeftAlignedCodes) {
    // The byte sent is the scale less one: 2 goes out as 0x01 and 1 as 0x00. The refused 0 sends
    // nothing, as the list of two writes shows.
    EXPECT_EQ(SetDACOutputScale(2), 20002u);
    EXPECT_EQ(SetDACOutputScale(1), 20002u);
    EXPECT_EQ(SetDACOutputScale(0), 20066u);
    EXPECT_EQ(WritesTo(0x70),
              (std::vector<I2CTransfer>{Write(0x70, {0x2A, 0x01}), Write(0x70, {0x2A, 0x00})}));
    // A value is shifted left by 16 minus the resolution and sent high byte first: 255 at 8 bits
    // becomes 0xFF00, and 3 at 2 bits becomes 3 << 14 = 0xC000. The leading byte is 0x30 for
    // output 1 and 0x31 for output 2.
    EXPECT_EQ(SetDACOutput(1, 16, 65535), 20002u);
    EXPECT_EQ(SetDACOutput(2, 8, 255), 20002u);
    EXPECT_EQ(SetDACOutput(1, 2, 3), 20002u);
    EXPECT_EQ(SetDACOutput(2, 16, 0), 20002u);
    EXPECT_EQ(WritesTo(0x30),
              (std::vector<I2CTransfer>{
                  Write(0x30, {0x30, 0xFF, 0xFF}), Write(0x30, {0x31, 0xFF, 0x00}),
                  Write(0x30, {0x30, 0xC0, 0x00}), Write(0x30, {0x31, 0x00, 0x00})}));
    struct Case {
        int option;
        int resolution;
        int value;
        unsigned int result;
    };
    // The largest value is 2^resolution - 1, so 16 is one too many at 4 bits and 65536 at 16 bits.
    // The last row has all three arguments wrong and answers 20066, which shows that the output
    // number is tested first.
    const std::vector<Case> refusals{{1, 15, 0, 20067},     {1, 0, 0, 20067},   {1, 18, 0, 20067},
                                     {1, 16, 65536, 20068}, {1, 16, -1, 20068}, {1, 4, 16, 20068},
                                     {3, 15, -1, 20066}};
    for (const Case& c : refusals) {
        EXPECT_EQ(SetDACOutput(c.option, c.resolution, c.value), c.result)
            << c.option << " " << c.resolution << " " << c.value;
    }
}

TEST_F(ApiHeadOutputsTest, DeviceOnlySlotRefusesEveryOutputCall) {
    gSlotState[0].store(TSlotState::deviceOnly);
    int number = 0;
    EXPECT_EQ(GetNumberIO(&number), 20013u);
    EXPECT_EQ(SetIODirection(0, 1), 20013u);
    EXPECT_EQ(SetDACOutputScale(1), 20013u);
    EXPECT_EQ(SetDACOutput(1, 16, 0), 20013u);
    // No capability record is consulted in that state.
    EXPECT_EQ(SetBaselineClamp(1), 20013u);
    EXPECT_EQ(SetEMAdvanced(1), 20013u);
    EXPECT_EQ(SetBaselineOffset(100), 20013u);
}

TEST_F(ApiHeadOutputsTest, BaselineSettingsStoreAndMarkTheSettingsChanged) {
    // Zeroed first so that the 1 read below comes from SetBaselineClamp and not from the set-up.
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetBaselineClamp(0), 20002u);
    EXPECT_EQ(Settings().mBaselineClamp, 0);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    EXPECT_EQ(SetBaselineClamp(2), 20066u);
    EXPECT_EQ(Settings().mBaselineClamp, 0);
    EXPECT_EQ(SetBaselineOffset(150), 20992u) << "offsets only on camera type 2";
}

TEST_F(ApiHeadOutputsTest, ShutterModesAndMinimumTimes) {
    int closing = -1;
    int opening = -1;
    EXPECT_EQ(GetShutterMinTimes(&closing, &opening), 20002u);
    EXPECT_EQ(closing, 27);
    EXPECT_EQ(GetShutterMinTimes(&closing, nullptr), 20067u);
    struct Case {
        int mode;
        int closingTime;
        int openingTime;
        unsigned int result;
    };
    // Results past the checks are the head controller's shutter write.
    const std::vector<Case> checks{
        {0, 10, 30, 20068}, {0, 30, 10, 20069}, {2, -1, 0, 20068}, {1, 0, -5, 20069}};
    // In mode 0 a closing time of 10 is under the minimum of 27, while 30 passes and the opening
    // time of 10 is refused instead. Mode 1 lets a closing time of 0 through and fails on the
    // negative opening time.
    for (const Case& c : checks) {
        EXPECT_EQ(SetShutter(1, c.mode, c.closingTime, c.openingTime), c.result)
            << c.mode << " " << c.closingTime << " " << c.openingTime;
    }
    // Copied before the call because the first mode, 3, could be stored before the 6 in the sixth
    // argument is refused; both modes have to be checked before either is kept.
    const TShutterSettings before = Settings().shutter;
    EXPECT_EQ(SetShutters(1, 3, 0, 0, 1, 6, 0, 0), 20076u);
    EXPECT_EQ(Settings().shutter.secondary_mode, before.secondary_mode)
        << "a refused call changes no mode";
    EXPECT_EQ(Settings().shutter.custom_bg_mode, before.custom_bg_mode);
    EXPECT_EQ(SetShutters(2, 0, 0, 0, 1, 0, 0, 0), 20066u);
    EXPECT_EQ(SetShutters(1, 6, 0, 0, 1, 0, 0, 0), 20067u);
    EXPECT_EQ(SetShutters(1, 0, -1, 0, 1, 0, 0, 0), 20068u);
    EXPECT_EQ(SetShutters(1, 0, 0, -1, 1, 0, 0, 0), 20069u);
    // The result is ignored, as it is that of the head's shutter write; what counts is what was
    // stored. The stored modes are not the argument numbers (1 and 3 leave 2 and 1), and the
    // opening time is divided by 1000, so 1000 becomes 1.0.
    SetShutters(1, 1, 10, 1000, 0, 3, 0, 0);
    EXPECT_EQ(Settings().shutter.mode, 2);
    EXPECT_EQ(Settings().shutter.ext_mode, 1);
    EXPECT_FLOAT_EQ(Settings().shutter.opening_time, 1.0f);
}

TEST_F(ApiHeadOutputsTest, FilterModeIsOneValueForTheProcess) {
    EXPECT_EQ(SetFilterMode(1), 20002u);
    EXPECT_EQ(GetFilterMode(), 1);
    EXPECT_EQ(SetFilterMode(3), 20066u);
    EXPECT_EQ(GetFilterMode(), 1);
    // Put back to 0 because the value outlives the slot and would carry over into later tests of
    // the same process.
    EXPECT_EQ(SetFilterMode(0), 20002u);
    // Without sensitivity data the capability check answers before the mode's range.
    ASSERT_FALSE(gSlotCapabilities[0]->HasCountConvert());
    EXPECT_EQ(IsCountConvertModeAvailable(0), 20991u);
    EXPECT_EQ(IsCountConvertModeAvailable(5), 20991u);
}

TEST_F(ApiHeadOutputsTest, RawI2CChoosesTheBusAndChecksItsArguments) {
    // A null block is accepted when there is nothing to send. With a length of -1 both arguments
    // are wrong and the answer is 20067, so the length is tested before the pointer.
    EXPECT_EQ(I2CBurstWrite(0x30, 0, nullptr), 20002u);
    EXPECT_EQ(I2CBurstWrite(0x30, 5, nullptr), 20068u);
    EXPECT_EQ(I2CBurstWrite(0x30, -1, nullptr), 20067u);
    gSlotExternalI2C[0].store(0);
    unsigned char block[3] = {0x30, 0x12, 0x34};
    EXPECT_EQ(I2CBurstWrite(0x30, 3, block), 20002u);
    // The block goes out unchanged, its first byte included, and the burst calls above left no
    // write in this log.
    EXPECT_EQ(WritesTo(0x30), (std::vector<I2CTransfer>{Write(0x30, {0x30, 0x12, 0x34})}));
    gSlotExternalI2C[0].store(1);
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(I2CWrite(0x30, 1, 2), 20013u);
}

TEST_F(ApiHeadOutputsTest, StatusTurnsAnAcquisitionErrorIntoAnAbort) {
    int status = 0;
    EXPECT_EQ(GetStatus(&status), 20002u);
    EXPECT_EQ(status, 20073);
    OrvelDevice::CameraWords& words = OrvelDevice::Words(0);
    // The device reports state 3 while its acquiring word is set.
    gSlotState[0].store(TSlotState::acquiring);
    OrvelDevice::StoreShared(words.acquiring, 1u);
    EXPECT_EQ(GetStatus(&status), 20002u);
    EXPECT_EQ(status, 20072);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::acquiring);

    // The call itself still succeeds and hands the error over in status. The same call also ends
    // the acquisition: the slot returns to initialised and the device's acquiring word drops to 0.
    OrvelDevice::StoreShared(words.acquisitionStatus, uint16_t{20018});
    EXPECT_EQ(GetStatus(&status), 20002u);
    EXPECT_EQ(status, 20018);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_EQ(OrvelDevice::LoadShared(words.acquiring), 0u) << "the device was aborted";
    // The error is told once; with the slot initialised again the next call answers idle, 20073.
    EXPECT_EQ(GetStatus(&status), 20002u);
    EXPECT_EQ(status, 20073);
    EXPECT_EQ(GetStatus(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetStatus").back(), "Result: ui ret[ 20066 ]  status[ 0 ]");
    // Both words were set by hand, so they are zeroed before the fixture's teardown.
    OrvelDevice::StoreShared(words.acquisitionStatus, uint16_t{0});
    OrvelDevice::StoreShared(words.acquiring, 0u);
}

TEST_F(ApiHeadOutputsTest, StartRefusalsLeaveTheSlotAsItWas) {
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(StartAcquisition(), 20075u);
    EXPECT_EQ(Log().RecordsOf("StartAcquisition"),
              (std::vector<std::string>{"Result: ui ret[ 20075 ]"}));
    gSlotState[0].store(TSlotState::initialised);
    // A preparation that refuses the settings starts nothing.
    Settings().trigger_source = 9;
    Settings().mode = 1;
    EXPECT_EQ(StartAcquisition(), 20095u);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    // The starting mark must be down after a refusal, just as the slot's state must be unchanged.
    EXPECT_EQ(gSlotStartingAcquisition[0].load(), 0);

    // 5.0 marks an untouched output: a camera without the feature overwrites it with -1, while a
    // slot that is not initialised leaves it alone.
    float time = 5.0f;
    Settings().mbSupportsStartUpTime = 0;
    EXPECT_EQ(GetStartUpTime(&time), 20992u);
    EXPECT_FLOAT_EQ(time, -1.0f);
    // The feature is still unsupported here, so 20066 shows that the pointer is tested before the
    // support flag.
    EXPECT_EQ(GetStartUpTime(nullptr), 20066u);
    gSlotState[0].store(TSlotState::none);
    time = 5.0f;
    EXPECT_EQ(GetStartUpTime(&time), 20075u);
    EXPECT_FLOAT_EQ(time, 5.0f);
}

}  // namespace
