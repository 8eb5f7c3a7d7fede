// The VEZ Arar entry points through their C names over simulated USB intensified heads brought up
// by Initialize: product 9 of board revision "D" carries the delay generator, revision "C" does
// not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "ddg/DDGLiteControlInterface.h"
#include "ddg/DDGLiteEntryPoints.h"
#include "support/FileContents.h"
#include "support/ScopedWorkingDirectory.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

// The C entry points take these ids, the base 0x40000000 plus the channel number. The settings
// record and the head controller's own methods take the plain numbers 0 to 2, so the two forms
// must not be mixed.
constexpr int32_t kChannel0 = 0x40000000;
constexpr int32_t kChannel1 = 0x40000001;
constexpr int32_t kChannel2 = 0x40000002;
// The control registers lie five apart per channel: 169 is the global byte, 170 + 5c the control
// byte of channel c, and 171 + 5c to 174 + 5c its initial delay, pulse width, inter-pulse delay
// and pulse count. Channel 2's control byte is thus register 180.
constexpr uint8_t kControlDevice = 112;

// The USB intensified CCD head of usb-intensified.ini (product 9, head structure version 20)
// brought up by Initialize, its board revision given by the test.
// The USB intensified CCD head of usb-intensified.ini (product 9, head structure version 20)
// brought up by Initialize, its board revision given by the test.
class ApiVezArarTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    // The head of board revision `revision` in slot 0 after Initialize.
    Micro& Attach(const char* revision) {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("usb-intensified.ini", 1);
        // Only an entry already in the description is changed; nothing is added when the key is
        // absent.
        for (OrvelSim::HeadStructureEntry& entry : camera.structure) {
            if (entry.key == "Headboard") {
                entry.value = revision;
            }
        }
        Micro& micro = InitializeUsbCamera(camera);
        // Initialize writes to the head as well. Clearing the log here lets ControlWrites report
        // only what the test itself causes.
        Head().Bus().Log().Clear();
        return micro;
    }
    // Returns the member rather than a constant, so a test can change the ini text, provided it
    // does so before Attach.
    std::string DetectorIni() const override { return mDetectorIni; }
    // This is the live record in slot 0, not a copy: a test that sets a value here changes what
    // the entry points and the next apply see. It needs a camera attached, since the slot's
    // pointer is followed unchecked.
    TDDGLiteSettings& Record() { return gSlotAcqData[0]->mDDGLiteSettings; }
    // The last `count` records of `name` (the set-up's apply sequence logged its own before).
    std::vector<std::string> LastRecords(const char* name, std::size_t count) {
        const std::vector<std::string> records = Log().RecordsOf(name);
        // With too few records the whole list comes back, which keeps the iterator from going
        // before the beginning. A caller that indexes the result has to check its size first.
        return records.size() < count
                   ? records
                   : std::vector<std::string>(records.end() - count, records.end());
    }
    // The control device's writes but for the one-byte read pointers of the status polls the
    // camera makes at any time.
    Writes ControlWrites() {
        Writes writes;
        // The reference is deliberately not const, so each kept write can be moved out of the
        // temporary list.
        for (Bytes& write : OrvelTest::WritesTo(Traffic(), kControlDevice)) {
            if (write.size() > 1) {
                writes.push_back(std::move(write));
            }
        }
        // Reading consumes the traffic: a second call returns only the writes made since this one.
        // The clear covers the whole bus log, not just this device.
        Head().Bus().Log().Clear();
        return writes;
    }

    std::string mDetectorIni = "[System]\nOperation=4\n";
};

// Every member that takes a channel, called with `channel` and valid other arguments.
std::vector<std::function<unsigned int(int32_t)>> ChannelMembers() {
    // Static storage lets the lambdas use these outputs without a capture and keeps them alive
    // after the function has returned. The values are shared by all calls, so the tests look only
    // at the result codes.
    static uint8_t byte = 0;
    static float time = 0.0f;
    static uint32_t count = 0;
    return {
        [](int32_t c) { return SetDDGLiteControlByte(c, 1); },
        [](int32_t c) { return GetDDGLiteControlByte(c, &byte); },
        [](int32_t c) { return SetDDGLiteInitialDelay(c, 1e-6f); },
        [](int32_t c) { return GetDDGLiteInitialDelay(c, &time); },
        [](int32_t c) { return SetDDGLitePulseWidth(c, 1e-6f); },
        [](int32_t c) { return GetDDGLitePulseWidth(c, &time); },
        [](int32_t c) { return SetDDGLitePulsesPerExposure(c, 2); },
        [](int32_t c) { return GetDDGLitePulsesPerExposure(c, &count); },
    };
}

TEST_F(ApiVezArarTest, OnlyTheThreeChannelIdsAreAccepted) {
    Attach("D");
    // The plain channel numbers 0, 1 and 2 are among the refused values, and kChannel2 + 1 is the
    // first id past the valid range.
    for (const int32_t bad : {0, 1, 2, -1, kChannel2 + 1, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()}) {
        for (const auto& member : ChannelMembers()) {
            EXPECT_EQ(member(bad), 20066u) << bad;
        }
    }
    // The list includes the control-byte setter, which does write to the head for a good channel,
    // so an empty list shows that the channel is checked before any traffic.
    EXPECT_TRUE(ControlWrites().empty());
    for (const int32_t good : {kChannel0, kChannel1, kChannel2}) {
        for (const auto& member : ChannelMembers()) {
            EXPECT_EQ(member(good), 20002u) << good;
        }
    }
    EXPECT_EQ(SetDDGLiteGlobalControlByte(0), 20002u);
}

TEST_F(ApiVezArarTest, SlotStateIsDecidedBeforeAnyParameter) {
    Attach("D");
    // A bad channel is decided before a null output.
    EXPECT_EQ(GetDDGLitePulseWidth(3, nullptr), 20066u);
    // With a valid channel the null output is what remains to refuse, and the code changes from
    // 20066 to 20067.
    EXPECT_EQ(GetDDGLitePulseWidth(kChannel1, nullptr), 20067u);
    EXPECT_EQ(GetDDGLiteControlByte(kChannel1, nullptr), 20067u);
    EXPECT_EQ(GetDDGLiteInitialDelay(kChannel1, nullptr), 20067u);
    EXPECT_EQ(GetDDGLitePulsesPerExposure(kChannel1, nullptr), 20067u);
    // A refused call still logs its parameters and its result.
    EXPECT_TRUE(Log().HasParamsAndResult("GetDDGLitePulseWidth"));
    ShutDownShippedCamera();
    {
        // The ini file is written again and its directory made current before the slot is brought
        // up a second time, now by InitializeDevice instead of Initialize.
        WriteIni(DetectorIni());
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    }
    for (const auto& member : ChannelMembers()) {
        // Channel 0 is not a valid id, so 20013 in place of 20066 proves that the slot's state is
        // looked at first.
        EXPECT_EQ(member(0), 20013u);
    }
    EXPECT_EQ(GetDDGLiteControlByte(0, nullptr), 20013u);
    EXPECT_EQ(SetDDGLiteGlobalControlByte(1), 20013u);
    ASSERT_EQ(ShutDown(), 20002u);
    // Both arguments are bad here, the channel and the negative time, yet the shut-down slot
    // decides the result.
    EXPECT_EQ(SetDDGLiteInitialDelay(7, -1.0f), 20075u);
}

TEST_F(ApiVezArarTest, TimesReadBackInWholeTicks) {
    Attach("D");
    struct Case {
        float set;
        float delay;  // read back as an initial delay
        float width;  // read back as a pulse width
    };
    // A tick is 25 ns and times round up: 1.01 us is 40.4 ticks, becomes 41 and reads back as
    // 1.025 us. Zero gives the shortest times, 4 ticks or 100 ns for a delay and 1 tick or 25 ns
    // for a width.
    const Case cases[] = {
        {0.0f, 1e-7f, 2.5e-8f},
        {1e-6f, 1e-6f, 1e-6f},
        {1.01e-6f, 1.025e-6f, 1.025e-6f},
        {1.024e-6f, 1.025e-6f, 1.025e-6f},
        {1.025e-6f, 1.025e-6f, 1.025e-6f},
        {100.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        float delay = -1.0f;
        float width = -1.0f;
        EXPECT_EQ(SetDDGLiteInitialDelay(kChannel1, c.set), 20002u) << c.set;
        EXPECT_EQ(SetDDGLitePulseWidth(kChannel1, c.set), 20002u) << c.set;
        EXPECT_EQ(GetDDGLiteInitialDelay(kChannel1, &delay), 20002u);
        EXPECT_EQ(GetDDGLitePulseWidth(kChannel1, &width), 20002u);
        EXPECT_FLOAT_EQ(delay, c.delay) << c.set;
        EXPECT_FLOAT_EQ(width, c.width) << c.set;
    }
    // The last case is still stored: 100 s / 25 ns = 4,000,000,000 ticks. A delay is kept as three
    // ticks fewer than the time it stands for, which is also why the shortest delay is 1 + 3
    // ticks. The figure exceeds a signed 32-bit integer, hence the unsigned literal.
    EXPECT_EQ(Record().GetInitialDelayTicks(1), 4000000000u - 3);
}

TEST_F(ApiVezArarTest, TimesOutsideTheRangeLeaveTheRecordAlone) {
    Attach("D");
    ASSERT_EQ(SetDDGLiteInitialDelay(kChannel0, 2e-6f), 20002u);
    ASSERT_EQ(SetDDGLitePulseWidth(kChannel0, 3e-6f), 20002u);
    // Ticks are compared rather than seconds, so even a change that rounding would hide on the way
    // back is noticed.
    const uint32_t delayTicks = Record().GetInitialDelayTicks(0);
    const uint32_t widthTicks = Record().GetPulseWidthTicks(0);
    // The next float above 100 shows that the limit of 100 s is itself allowed, and -1e-9 that a
    // negative time smaller than a tick is refused, not rounded to zero. NaN compares false with
    // every bound, so a check written only as "below 0 or above 100" would let it through.
    const float bad[] = {-1e-9f,
                         -1.0f,
                         std::nextafter(100.0f, 200.0f),
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float value : bad) {
        EXPECT_EQ(SetDDGLiteInitialDelay(kChannel0, value), 20067u) << value;
        EXPECT_EQ(SetDDGLitePulseWidth(kChannel0, value), 20067u) << value;
    }
    EXPECT_EQ(Record().GetInitialDelayTicks(0), delayTicks);
    EXPECT_EQ(Record().GetPulseWidthTicks(0), widthTicks);
}

TEST_F(ApiVezArarTest, PulseCountsTakeEveryValue) {
    Attach("D");
    for (const uint32_t pulses : {0u, 1u, 4294967295u}) {
        // Seven is none of the values set, so a getter that left its output alone would fail the
        // comparison.
        uint32_t read = 7;
        EXPECT_EQ(SetDDGLitePulsesPerExposure(kChannel2, pulses), 20002u);
        EXPECT_EQ(GetDDGLitePulsesPerExposure(kChannel2, &read), 20002u);
        EXPECT_EQ(read, pulses);
    }
}

// Stored values reach the head only through the next acquisition set-up, which runs for a slot
// whose settings changed.
TEST_F(ApiVezArarTest, StoredValuesMarkTheSettingsChanged) {
    Attach("D");
    const std::function<unsigned int()> setters[] = {
        [] { return SetDDGLiteInitialDelay(kChannel0, 1e-6f); },
        [] { return SetDDGLitePulseWidth(kChannel1, 1e-6f); },
        [] { return SetDDGLitePulsesPerExposure(kChannel2, 3); },
    };
    for (const auto& setter : setters) {
        // The flag is cleared before each setter, so each one has to raise it by itself.
        gSlotSettingsChanged[0].store(0);
        EXPECT_EQ(setter(), 20002u);
        EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    }
    // Refused values and reads change nothing.
    gSlotSettingsChanged[0].store(0);
    float delay = 0.0f;
    EXPECT_EQ(SetDDGLiteInitialDelay(kChannel0, -1.0f), 20067u);
    // This read succeeds, unlike the call before it, and must still leave the flag at 0.
    EXPECT_EQ(GetDDGLiteInitialDelay(kChannel0, &delay), 20002u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0);
}

TEST_F(ApiVezArarTest, ControlBytesGoToTheirRegistersAndAreKept) {
    Attach("D");
    EXPECT_EQ(SetDDGLiteGlobalControlByte(0x81), 20002u);
    EXPECT_EQ(SetDDGLiteControlByte(kChannel1, 0x11), 20002u);
    EXPECT_EQ(SetDDGLiteControlByte(kChannel2, 0x5A), 20002u);
    // Channel 1's byte goes to 170 + 5 = 175 and channel 2's to 170 + 10 = 180. The bytes are sent
    // at once, unlike the times and counts, which are only stored.
    EXPECT_EQ(ControlWrites(), (Writes{{169, 0x81}, {175, 0x11}, {180, 0x5A}}));
    uint8_t byte = 0;
    EXPECT_EQ(GetDDGLiteControlByte(kChannel2, &byte), 20002u);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(Record().GetGlobalControlByte(), 0x81);
    EXPECT_EQ(Record().GetControlByte(1), 0x11);

    // A write the head does not take keeps the old byte.
    Head().Faults().SetI2CNack(kControlDevice, true);
    // The refused write returns 20089 and the record still holds 0x5A afterwards, so a new byte
    // enters the record only once the head has taken it.
    EXPECT_EQ(SetDDGLiteControlByte(kChannel2, 0x01), 20089u);
    EXPECT_EQ(SetDDGLiteGlobalControlByte(0x02), 20089u);
    Head().Faults().SetI2CNack(kControlDevice, false);
    EXPECT_EQ(Record().GetControlByte(2), 0x5A);
    EXPECT_EQ(Record().GetGlobalControlByte(), 0x81);
    EXPECT_FALSE(Log().RecordsOf("SetDDGLiteControlByte").empty());
}

// The head controller's I2C traffic log shows the control bytes as written.
TEST_F(ApiVezArarTest, ControlBytesAppearInTheI2CLog) {
    const OrvelTest::ScopedWorkingDirectory inDirectory(Directory());
    // Initialize reads the ini text, so the logging switch has to be set before Attach.
    mDetectorIni = "[System]\nOperation=4\nLogI2C=1\n";
    Attach("D");
    EXPECT_EQ(SetDDGLiteControlByte(kChannel2, 0x5A), 20002u);
    EXPECT_EQ(SetDDGLiteGlobalControlByte(0x01), 20002u);
    // The file is read only after the camera has been shut down.
    ShutDownShippedCamera();
    const std::string log = OrvelTest::ReadWholeFile(Directory() / "I2CLog0.txt");
    // The log shows bytes in decimal: 0x5A is 90, sent to register 180 of device 112.
    EXPECT_NE(log.find("I2C_BWR:112-2-[180, 90]"), std::string::npos) << log;
    EXPECT_NE(log.find("I2C_BWR:112-2-[169, 1]"), std::string::npos) << log;
}

TEST_F(ApiVezArarTest, HeadWithoutTheDelayGeneratorOnlyStoresTimesAndCounts) {
    Attach("C");
    EXPECT_EQ(SetDDGLiteGlobalControlByte(1), 20991u);
    EXPECT_EQ(SetDDGLiteControlByte(kChannel0, 1), 20991u);
    EXPECT_TRUE(ControlWrites().empty());
    // The refused bytes are not kept in the record either, whereas the times and counts below are
    // stored without the board.
    EXPECT_EQ(Record().GetGlobalControlByte(), 0);
    EXPECT_EQ(Record().GetControlByte(0), 0);
    EXPECT_EQ(SetDDGLiteInitialDelay(kChannel0, 1e-6f), 20002u);
    EXPECT_EQ(SetDDGLitePulseWidth(kChannel0, 1e-6f), 20002u);
    EXPECT_EQ(SetDDGLitePulsesPerExposure(kChannel0, 5), 20002u);
    EXPECT_EQ(Record().GetPulsesPerExposure(0), 5u);
}

TEST_F(ApiVezArarTest, ChannelZerosOutputBitSwitchesTheGateMode) {
    Attach("D");
    TAcqData& settings = *gSlotAcqData[0];
    // The gate mode has no entry point of its own: channel 0's output bit is the way to it.
    settings.mDDGSettings.SetGateMode(4);
    // Starting from mode 4, setting bit 0 moves the gate mode to 5, and clearing it further down
    // moves it back to 4.
    EXPECT_EQ(SetDDGLiteControlByte(kChannel0, 0x01), 20002u);
    EXPECT_EQ(settings.mDDGSettings.GetGateMode(), 5);
    EXPECT_EQ(Record().GetGlobalControlByte() & 1, 1);
    // The byte itself, the gate state code of mode 5, then the global byte switched on.
    EXPECT_EQ(ControlWrites(), (Writes{{170, 0x01}, {199, 2}, {169, 1}}));

    EXPECT_EQ(SetDDGLiteControlByte(kChannel0, 0x00), 20002u);
    EXPECT_EQ(settings.mDDGSettings.GetGateMode(), 4);
    // Clearing channel 0's bit does not switch the global bit off again.
    EXPECT_EQ(Record().GetGlobalControlByte() & 1, 1);
    // Gate state code 3 goes with mode 4. The global byte is already on, so no write to register
    // 169 follows this time.
    EXPECT_EQ(ControlWrites(), (Writes{{170, 0x00}, {199, 3}}));

    // The other channels never touch the gate mode.
    EXPECT_EQ(SetDDGLiteControlByte(kChannel1, 0x01), 20002u);
    EXPECT_EQ(SetDDGLiteControlByte(kChannel2, 0x01), 20002u);
    EXPECT_EQ(settings.mDDGSettings.GetGateMode(), 4);
}

TEST_F(ApiVezArarTest, HeadControllerRefusesAnotherChannelIndexWithoutTraffic) {
    Micro& micro = Attach("D");
    // Called directly, the head controller takes plain channel numbers: 3 is one past the last and
    // -1 one before the first.
    EXPECT_EQ(micro.SetDDGLiteControlByte(3, 1), 20066u);
    EXPECT_EQ(micro.SetDDGLiteControlByte(-1, 1), 20066u);
    EXPECT_TRUE(ControlWrites().empty());
    EXPECT_EQ(micro.SetDDGLiteControlByte(2, 0x5A), 20002u);
    EXPECT_EQ(ControlWrites(), (Writes{{180, 0x5A}}));
}

// The four count setters share the control-byte setters' steps: the value as four bytes, least
// significant first, in the channel's register; its records in decimal.
TEST_F(ApiVezArarTest, CountSettersWriteFiveByteBlocksToTheirChannelsRegisters) {
    Micro& micro = Attach("D");
    using Setter = uint32_t (Micro::*)(uint32_t, uint32_t);
    struct Case {
        Setter setter;
        const char* name;
        // Channel 0's register is derived from this one by subtracting 5.
        uint8_t channel1Register;
        std::string valueRecord;
        std::string parameterRecord;
    };
    const Case cases[] = {
        {&Micro::SetDDGLiteInitialDelayDAC, "SetDDGLiteInitialDelayDAC", 176,
         "Setting Initial Delay[ 772 ]", "Params: channel[ 1 ]  delay[ 772 ]"},
        {&Micro::SetDDGLitePulseWidthDAC, "SetDDGLitePulseWidthDAC", 177,
         "Setting Pulse Width[ 772 ]", "Params: channel[ 1 ]  width[ 772 ]"},
        {&Micro::SetDDGLiteInterPulseDelayDAC, "SetDDGLiteInterPulseDelayDAC", 178,
         "Setting Inter Pulse Delay[ 772 ]", "Params: channel[ 1 ]  delay[ 772 ]"},
        {&Micro::SetDDGLitePulsesPerExposure, "SetDDGLitePulsesPerExposure", 179,
         "Setting PulsesPerExp[ 772 ]", "Params: channel[ 1 ]  pulses[ 772 ]"},
    };
    // The value 772 is 0x0304, so its bytes 04 03 00 00 all but spell out their order; a value
    // below 256 would leave the second byte untested.
    for (const Case& c : cases) {
        EXPECT_EQ((micro.*c.setter)(1, 772), 20002u) << c.name;
        EXPECT_EQ(ControlWrites(), (Writes{{c.channel1Register, 0x04, 0x03, 0x00, 0x00}}))
            << c.name;
        EXPECT_EQ(
            LastRecords(c.name, 3),
            (std::vector<std::string>{c.parameterRecord, c.valueRecord, "Result: ui ret[ 20002 ]"}))
            << c.name;
        // The refused channel and the accepted zero share one traffic check, so a write for
        // channel 3 would show up as an extra entry.
        EXPECT_EQ((micro.*c.setter)(3, 1), 20066u) << c.name;
        EXPECT_EQ((micro.*c.setter)(0, 0), 20002u) << c.name;
        // For the initial delay this is 176 - 5 = 171. The cast is needed because the subtraction
        // gives an int, which may not be narrowed inside the braces.
        EXPECT_EQ(ControlWrites(),
                  (Writes{{static_cast<uint8_t>(c.channel1Register - 5), 0, 0, 0, 0}}))
            << "a count of 0 is four zero bytes; channel 3 sent nothing";
    }
}

TEST_F(ApiVezArarTest, ControlByteRecordsShowTheByteInHexadecimal) {
    Micro& micro = Attach("D");
    EXPECT_EQ(micro.SetDDGLiteControlByte(2, 0x5A), 20002u);
    // The same byte appears as 90 in the parameter record and as 5A in the value record.
    EXPECT_EQ(LastRecords("SetDDGLiteControlByte", 3),
              (std::vector<std::string>{"Params: channel[ 2 ]  byte[ 90 ]",
                                        "Setting Control byte[ 5A ]", "Result: ui ret[ 20002 ]"}));
}

TEST_F(ApiVezArarTest, FailedWriteIsRecordedWithTheTransportsCode) {
    Micro& micro = Attach("D");
    Head().Faults().SetI2CNack(kControlDevice, true);
    EXPECT_EQ(micro.SetDDGLitePulseWidthDAC(0, 9), 20089u);
    Head().Faults().SetI2CNack(kControlDevice, false);
    // A failed write logs one record more than a successful one: the I2C failure comes between the
    // value and the result.
    const std::vector<std::string> records = LastRecords("SetDDGLitePulseWidthDAC", 4);
    // LastRecords may return fewer than four, so the size has to be certain before the records are
    // indexed.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], "Params: channel[ 0 ]  width[ 9 ]");
    EXPECT_TRUE(records[2].starts_with("I2C Fail[ ")) << records[2];
    EXPECT_EQ(records[3], "Result: ui ret[ 20089 ]");
}

TEST_F(ApiVezArarTest, HeadWithoutTheBoardRefusesEverySetterBeforeTheChannel) {
    Micro& micro = Attach("C");
    // Channel 7 here and -1 below would give 20066 on a head with the board; 20991 shows that the
    // board is checked first.
    EXPECT_EQ(micro.SetDDGLiteInitialDelayDAC(7, 1), 20991u);
    EXPECT_EQ(micro.SetDDGLitePulsesPerExposure(0, 1), 20991u);
    EXPECT_EQ(micro.SetDDGLiteControlByte(-1, 1), 20991u);
    // Apply returns 0 on a head without the board too, so its result does not tell whether
    // anything was written.
    EXPECT_EQ(micro.ApplyDDGLiteSettings(*gSlotAcqData[0]), 0);
    EXPECT_TRUE(ControlWrites().empty());
    // A successful call also logs a value record; the refusal comes before that one.
    EXPECT_EQ(Log().RecordsOf("SetDDGLiteInitialDelayDAC").size(), 2u) << "parameters and result";
}

// The whole register set in the board's order: global 0, the three control bytes 0, per channel
// the four counts and the control byte, and the global byte last.
TEST_F(ApiVezArarTest, ApplyWritesTheWholeRegisterSetInOrderAndGoesOnAfterAFailure) {
    Micro& micro = Attach("D");
    TDDGLiteSettings& record = Record();
    // 1 us is 40 ticks, stored as 37, and the 50 ns width is 2 ticks. Channels 1 and 2 get no
    // times here, so they show what the record holds otherwise: 1 for both delays and the width,
    // and 0 pulses.
    record.SetInitialDelay(0, 1e-6f);
    record.SetPulseWidth(0, 5e-8f);
    record.SetPulsesPerExposure(0, 1);
    record.SetControlByte(0, 0x01);
    record.SetControlByte(1, 0x11);
    record.SetGlobalControlByte(0x01);
    EXPECT_EQ(micro.ApplyDDGLiteSettings(*gSlotAcqData[0]), 0);
    // Everything is switched off before the counts change, and each channel's control byte follows
    // its own four counts, so an output comes on only with its new times in place. The global byte
    // at the end then enables the whole set.
    const Writes expected{{169, 0},
                          {170, 0},
                          {175, 0},
                          {180, 0},
                          {171, 37, 0, 0, 0},
                          {172, 2, 0, 0, 0},
                          {173, 0x1D, 3, 0, 0},
                          {174, 1, 0, 0, 0},
                          {170, 0x01},
                          {176, 1, 0, 0, 0},
                          {177, 1, 0, 0, 0},
                          {178, 1, 0, 0, 0},
                          {179, 0, 0, 0, 0},
                          {175, 0x11},
                          {181, 1, 0, 0, 0},
                          {182, 1, 0, 0, 0},
                          {183, 1, 0, 0, 0},
                          {184, 0, 0, 0, 0},
                          {180, 0},
                          {169, 0x01}};
    EXPECT_EQ(ControlWrites(), expected);
    const OrvelSim::VezArarBoard::State board = Head().VezArar()->Programmed();
    EXPECT_EQ(board.globalControl, 0x01);
    EXPECT_EQ(board.channels[0].initialDelay, 37u);
    // The bytes 0x1D and 3 sent to register 173 make 29 + 3 * 256 = 797.
    EXPECT_EQ(board.channels[0].interPulseDelay, 797u);
    EXPECT_EQ(board.channels[1].control, 0x11);

    Head().Faults().SetI2CNack(kControlDevice, true);
    // Failures do not reach the caller: apply still returns 0, and the refused writes are found in
    // the setters' records.
    EXPECT_EQ(micro.ApplyDDGLiteSettings(*gSlotAcqData[0]), 0);
    Head().Faults().SetI2CNack(kControlDevice, false);
    EXPECT_EQ(Log().RecordsOf("SetDDGLiteGlobalControlByte").back(), "Result: ui ret[ 20089 ]");
}

// The VEZ Arar control object over the slot's entry points.
// The VEZ Arar control object Initialize installs in the slot, over the slot's entry points.
class DDGLiteControlTest : public ApiVezArarTest {
protected:
    // Each call attaches a camera, so a test calls this once and keeps the reference. The slot
    // owns the object, and the reference is good only as long as the slot keeps it.
    IDDGControlInterface& Control() {
        Attach("D");
        IDDGControlInterface* const control = gSlotDDGControl[0].get();
        // An ASSERT cannot be used in a function that returns a value, so a missing object is
        // reported here and the exception below ends the test before the null pointer is followed.
        EXPECT_NE(dynamic_cast<TDDGLiteControlInterface*>(control), nullptr);
        if (control == nullptr) {
            throw std::runtime_error("Initialize installed no delay-generator control");
        }
        // Cleared after the set-up, so a raised flag can only come from the test's own calls.
        gSlotSettingsChanged[0].store(0);
        return *control;
    }
};

TEST_F(DDGLiteControlTest, GateTimeIsStoredInCountsAndTheChannelSwitchedOnBetweenGlobalBytes) {
    IDDGControlInterface& control = Control();
    // The control object takes picoseconds: 1,000,000 is 1 us, 40 ticks stored as 37, and 50,000
    // is 50 ns or 2 ticks.
    EXPECT_EQ(control.SetGateTime(1'000'000, 50'000), 20002u);
    // The global byte is 0 while the channel is being changed and 1 again afterwards. The counts
    // are absent because they are only stored at this point.
    EXPECT_EQ(ControlWrites(), (Writes{{169, 0}, {170, 1}, {169, 1}}));
    EXPECT_EQ(Record().GetInitialDelayTicks(0), 37u);
    EXPECT_EQ(Record().GetPulseWidthTicks(0), 2u);
    // The pulse count was 0 and is raised to 1; a count other than 0 is left as it is, as the
    // second call shows.
    EXPECT_EQ(Record().GetPulsesPerExposure(0), 1u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1) << "the next set-up writes the counts";
    uint64_t delay = 0;
    uint64_t width = 0;
    EXPECT_EQ(control.GetGateTime(delay, width), 20002u);
    EXPECT_EQ(delay, 1'000'000u) << "40 counts exactly";
    EXPECT_EQ(width, 50'000u);

    // A pulse count already set stays; the control byte is written again all the same.
    Record().SetPulsesPerExposure(0, 5);
    EXPECT_EQ(control.SetGateTime(1'000'000, 50'000), 20002u);
    EXPECT_EQ(Record().GetPulsesPerExposure(0), 5u);
    EXPECT_EQ(ControlWrites(), (Writes{{169, 0}, {170, 1}, {169, 1}}));
}

TEST_F(DDGLiteControlTest, TimeSettersReturnTheFirstRefusalAndStillCloseWithGlobalByteOne) {
    IDDGControlInterface& control = Control();
    // The delay is past the 100 s limit and its refusal is what the call returns, but the
    // remaining steps are carried out all the same.
    EXPECT_EQ(control.SetGateTime(200'000'000'000'000, 50'000), 20067u) << "200 s";
    EXPECT_EQ(ControlWrites(), (Writes{{169, 0}, {170, 1}, {169, 1}}));
    Head().Faults().SetI2CNack(kControlDevice, true);
    // The time is stored without touching the head; the 20089 comes from the control-byte writes
    // around it.
    EXPECT_EQ(control.SetExternalOutputTime(0, 1'000'000, 0), 20089u);
    Head().Faults().SetI2CNack(kControlDevice, false);
    EXPECT_EQ(Record().GetInitialDelayTicks(1), 37u) << "the time was stored all the same";
}

TEST_F(DDGLiteControlTest, OutputZeroIsChannelOneAndOtherIndexesAreRefused) {
    IDDGControlInterface& control = Control();
    uint64_t delay = 0;
    // The 77 is a marker: the getter has to leave the width as it found it.
    uint64_t width = 77;
    EXPECT_EQ(control.SetExternalOutputTime(0, 2'000'000, 1), 20002u);
    EXPECT_EQ(control.GetExternalOutputTime(0, delay, width), 20002u);
    EXPECT_EQ(delay, 2'000'000u);
    EXPECT_EQ(width, 77u) << "the width is not written";
    EXPECT_EQ(Record().GetPulseWidthTicks(1), 1u) << "the width is not used";
    // There is one external output, so index 1 is already out of range.
    EXPECT_EQ(control.SetExternalOutputTime(1, 1, 1), 20066u);
    uint8_t flag = 9;
    EXPECT_EQ(control.GetExternalOutputEnabled(2, flag), 20066u);
    EXPECT_EQ(flag, 9);

    // Discards the writes of the time setter above, leaving only those of polarity and enable for
    // the comparison below.
    ControlWrites();
    EXPECT_EQ(control.SetExternalOutputPolarity(0, 1), 20002u);
    int32_t polarity = 0;
    EXPECT_EQ(control.GetExternalOutputPolarity(0, polarity), 20002u);
    EXPECT_EQ(polarity, 1);
    // A polarity of 2 is accepted and has the effect of 0: the polarity bit is cleared and reads
    // back as 0.
    EXPECT_EQ(control.SetExternalOutputPolarity(0, 2), 20002u);
    EXPECT_EQ(control.GetExternalOutputPolarity(0, polarity), 20002u);
    EXPECT_EQ(polarity, 0);
    EXPECT_EQ(control.SetExternalOutputEnabled(0, 0), 20002u);
    EXPECT_EQ(control.GetExternalOutputEnabled(0, flag), 20002u);
    EXPECT_EQ(flag, 0);
    // Bit 4 (0x10) is the polarity and bit 0 the output. The time setter had switched the output
    // on, so polarity 1 gives 0x11, clearing it 0x01, and disabling the output 0x00; each setter
    // leaves the other's bit alone.
    EXPECT_EQ(ControlWrites(), (Writes{{175, 0x11}, {175, 0x01}, {175, 0x00}}));
    uint32_t count = 0;
    EXPECT_EQ(control.GetNumberExternalOutputs(count), 20002u);
    EXPECT_EQ(count, 1u);
    // The optical width is refused with 20991 even though this head has the delay generator.
    EXPECT_EQ(control.SetOpticalWidthEnabled(1), 20991u);
}

}  // namespace
