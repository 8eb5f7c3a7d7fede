// The gater front end on the control device through a real head controller: identity and mode,
// gate timing words, the integrate-on-chip fit, the MCP gain DAC in its three forms, front-end
// control and the product-1 interface reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "head/MicroSimulation.h"
#include "support/ResultCodes.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

// The setters tested here return this code for an argument out of range, such as an MCP gain of
// 300 on an 8-bit DAC or a front-end control value of 2.
constexpr uint32_t kBadValue = 20066;
constexpr uint8_t kControl = 112;
constexpr uint8_t kGatingBank = 43;

// The five data-register writes of a 40-bit word.
Writes WordWrites(uint64_t value) {
    // Registers 2 to 6 take the value lowest byte first, and the cast keeps eight bits per step.
    // So 120 becomes {2,120}, {3,0}, {4,0}, {5,0}, {6,0}. Bits from 40 upwards are dropped without
    // notice.
    Writes writes;
    for (uint8_t i = 0; i < 5; ++i) {
        writes.push_back({static_cast<uint8_t>(2 + i), static_cast<uint8_t>(value >> (8 * i))});
    }
    return writes;
}

class PciFrontEndTest : public MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        // Assignment replaces the base camera's list of register devices rather than adding to it.
        // The board id set next is the raw value that the controller must turn into 2.
        camera.registerDevices = {kGatingBank};
        camera.boardId = 238;
        return camera;
    }
    // A gater head: the settings' gater option on and the set-up done (mode byte read back 5).
    Micro& GaterHead() {
        Micro& micro = OpenMicro();
        TAcqData& settings = Slots().Settings(0);
        // The option must be in the settings before SetupFrontEndMode gets them. The log is
        // emptied afterwards so that tests see only the writes they cause themselves.
        settings.Quell = 1;
        micro.SetupFrontEndMode(settings);
        Head().Bus().Log().Clear();
        return micro;
    }
    Writes ControlWrites() {
        // The writes are copied out before the log is emptied, so a second call returns only what
        // was sent in between.
        const Writes writes = WritesTo(Traffic(), kControl);
        Head().Bus().Log().Clear();
        return writes;
    }
};

TEST_F(PciFrontEndTest, BoardId238ReadsAs2) {
    Micro& micro = OpenMicro();
    micro.ReadFrontEndBoardId();
    EXPECT_EQ(micro.GetFrontEndBoardId(), 2);
}

TEST_F(PciFrontEndTest, GaterSetUpReadsTheModeBack) {
    Micro& micro = GaterHead();
    EXPECT_EQ(micro.GetFrontEndModeByte(), 5);
    // With the gater option on a head that is not the USB intensified head, the mode byte
    // stands for the board id.
    EXPECT_EQ(micro.GetFrontEndBoardId(), 5);
}

TEST_F(PciFrontEndTest, GateTimingWordsGoToTheControlDevice) {
    Micro& micro = GaterHead();
    // The first argument, -9999, leaves out the first timing word, so three register-1 writes come
    // straight before the start word. Delay plus width is 3e13 ps, beyond the 25e12 ps limit. The
    // width is kept and the start shrinks to 5e12 ps, which is 2e11 steps of 25 ps. The end word
    // is 25e12 / 25 = 1e12, which still fits in 40 bits (2^40 is about 1.1e12).
    EXPECT_EQ(micro.WriteFrontEndTimings(-9999.0, 1e13, 2e13, 0), kSuccess);
    Writes expected{{1, 18}, {1, 18}, {1, 16}};
    const auto append = [&expected](const Writes& more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    append(WordWrites(200000000000ull));  // (25e12 - 2e13) / 25
    append({{7, 0}, {1, 17}});
    append(WordWrites(1000000000000ull));
    append({{7, 0}, {1, 4}, {7, 0}});
    EXPECT_EQ(ControlWrites(), expected);
    EXPECT_TRUE(WritesTo(Traffic(), kGatingBank).empty());
}

TEST_F(PciFrontEndTest, GateTimingWithFirstWordAndTruncatedStart) {
    Micro& micro = GaterHead();
    // Here the first argument is a real time: 3.0 becomes 3 * 1000 / 25 = 120 and takes up writes
    // 2 to 7, including the closing {7,0}. One more register write follows, so the start word
    // begins at index 9. 1012 / 25 is 40.48 and is cut to 40.
    EXPECT_EQ(micro.WriteFrontEndTimings(3.0, 1012.0, 0.0, 0), kSuccess);
    const Writes writes = ControlWrites();
    ASSERT_GE(writes.size(), 10u);
    EXPECT_EQ(Writes(writes.begin() + 2, writes.begin() + 8),
              (Writes{{2, 120}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    EXPECT_EQ(writes[9], (Bytes{2, 40}));  // 1012 / 25 truncated
}

TEST_F(PciFrontEndTest, CalibratedTimesNeedTheIntensifierRecord) {
    Micro& micro = GaterHead();
    // The last argument, 1, asks for calibrated times. The refusal has to come before the first
    // bus write, or the gate would be left half programmed.
    EXPECT_EQ(micro.WriteFrontEndTimings(-9999.0, 1000.0, 1000.0, 1), 20991u);
    EXPECT_TRUE(ControlWrites().empty());
}

TEST_F(PciFrontEndTest, GateSourceRegisters) {
    Micro& micro = GaterHead();
    micro.SetFrontEndGateMode(1, 1);
    micro.SetFrontEndGateMode(1, 0);
    micro.SetFrontEndGateMode(0, 0);
    // The data byte is 0 in all three writes, so the choice of gate source lies in which register
    // is addressed, 12 or 13.
    EXPECT_EQ(ControlWrites(), (Writes{{13, 0}, {12, 0}, {13, 0}}));
}

class IOCFitTest : public PciFrontEndTest {
protected:
    TAcqData& IOCSettings(uint64_t requestedPeriodPs) {
        TAcqData& settings = Slots().Settings(0);
        TDDGIOC& ioc = settings.mDDGSettings.GetIOC();
        // The period limits are opened as wide as they go and the shutter time is zero, so that
        // the fit is bounded only by what each test sets afterwards. Periods are in picoseconds:
        // 1000000 is 1 us, or 1 MHz.
        ioc.SetEnabled(1);
        ioc.SetMinimumPeriod(1);
        ioc.SetMaximumPeriod(std::numeric_limits<uint64_t>::max());
        ioc.SetPeriod(requestedPeriodPs);
        ioc.SetRequestedPulses(0);
        settings.trigger_source = 0;
        settings.readout_mode = 4;
        settings.shutter.closing_time = 0.0f;
        return settings;
    }
    // The period count the fit wrote to registers 10, 9 and 17.
    uint32_t WrittenPeriodCount() {
        // Register 10 holds the low byte, 9 the middle and 17 the high one, so 8388607 (0x7FFFFF)
        // arrives as 0xFF, 0xFF and 0x7F. The bytes are OR-ed over the whole log, so a test that
        // fits twice must empty the log in between. With no writes the result is 0.
        uint32_t count = 0;
        for (const Bytes& w : WritesTo(Traffic(), kControl)) {
            if (w[0] == 10)
                count |= w[1];
            if (w[0] == 9)
                count |= static_cast<uint32_t>(w[1]) << 8;
            if (w[0] == 17)
                count |= static_cast<uint32_t>(w[1]) << 16;
        }
        return count;
    }
};

TEST_F(IOCFitTest, ShortGateAtAHighFrequencyGetsTheShortestPeriod) {
    Micro& micro = GaterHead();
    TAcqData& settings = IOCSettings(1000000);  // 1 MHz requested
    settings.exposure_time = 0.01f;
    micro.CheckIOCTimings(1e9, settings);
    EXPECT_EQ(WrittenPeriodCount(), 2u);
    // The stored period follows the count that was written, not the request: 2 * 4 us = 8 us,
    // although 1 us was asked for.
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetPulsePeriod(), 8000000u);  // 1 / 125 kHz
}

TEST_F(IOCFitTest, LongWindowAtALowFrequencyIsLimitedToTheLongestPeriod) {
    Micro& micro = GaterHead();
    TAcqData& settings = IOCSettings(100000000000000ull);  // 0.01 Hz
    settings.exposure_time = 200.0f;
    micro.CheckIOCTimings(1e9, settings);
    EXPECT_EQ(WrittenPeriodCount(), 8388607u);
    // The expectation goes through the frequency in double arithmetic on purpose. The ceil turns
    // even a tiny rounding error into a whole picosecond, so a neater integer formula could differ
    // by one.
    const double f = 250000.0 / 8388607.0;
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetPulsePeriod(),
              static_cast<uint64_t>(std::ceil(1e12 / f)));
    // The longest period is 8388607 * 4 us, about 33.55 s. A 200 s window holds 5.96 of these, so
    // both 5 and 6 are accepted.
    const uint32_t pulses = settings.mDDGSettings.GetIOC().GetNumberPulses();
    EXPECT_GE(pulses, 5u);
    EXPECT_LE(pulses, 6u);
}

// The gater's own times bound the period: a 1 ms gate delay (picoseconds) leaves 996 Hz for a
// 1 MHz request, and a later 2 ms output delay (nanoseconds) 499 Hz; the delay generator's gate,
// which the gater does not use, counts for nothing.
TEST_F(IOCFitTest, ClassicGateTimesBoundThePeriodInTheirUnits) {
    Micro& micro = GaterHead();
    TAcqData& settings = IOCSettings(1000000);
    settings.exposure_time = 0.01f;
    // If this delay were used, 5 ms over 4 us would give a count of about 1250 instead of 2.
    settings.mDDGSettings.GetGate().GetTimes().delay = TDDGTime(5'000'000'000);  // 5 ms
    micro.CheckIOCTimings(1e9, settings);
    EXPECT_EQ(WrittenPeriodCount(), 2u) << "no gater times: the shortest period";

    Head().Bus().Log().Clear();
    // The bound is 1 ms of delay, 1 ns of width and a 4 us margin, together 1.004001 ms.
    settings.mClassicGateDelay = 1e9;  // 1 ms
    settings.mClassicGateWidth = 0.0;  // raised to 1 ns
    micro.CheckIOCTimings(1e9, settings);
    EXPECT_EQ(WrittenPeriodCount(), 250u);  // 1 / (1.004001 ms) over 4 us periods, less one

    // Without this, the OR in WrittenPeriodCount would merge the old 250 with the new 500 into
    // 510.
    Head().Bus().Log().Clear();
    // The larger of output delay and delay plus width sets the bound, not their sum, which would
    // give a count near 750.
    settings.mClassicOutputDelay = 2e6;  // 2 ms, above delay + width
    micro.CheckIOCTimings(1e9, settings);
    EXPECT_EQ(WrittenPeriodCount(), 500u);  // 2.004 ms over 4 us, less one
}

TEST_F(IOCFitTest, NonPositiveMaximumFrequencyNeverReachesTheCount) {
    Micro& micro = GaterHead();
    TAcqData& settings = IOCSettings(1000000);
    settings.exposure_time = 0.01f;
    // Zero has no finite period and -5 a negative one. Both must end at the largest count rather
    // than be converted to an integer.
    for (const double maximum : {0.0, -5.0}) {
        micro.CheckIOCTimings(maximum, settings);
        EXPECT_EQ(WrittenPeriodCount(), 8388607u) << maximum;
        Head().Bus().Log().Clear();
    }
    // A maximum that is no number limits nothing.
    micro.CheckIOCTimings(std::numeric_limits<double>::quiet_NaN(), settings);
    EXPECT_EQ(WrittenPeriodCount(), 2u);
}

TEST_F(PciFrontEndTest, PciMCPGainIsTheLowByte) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    // 300 is 256 + 44, so 44 is sent and the call succeeds. The 8-bit USB head refuses the same
    // value.
    EXPECT_EQ(micro.SetMCPGain(300), kSuccess);
    EXPECT_EQ(WritesTo(Traffic(), kGatingBank), (Writes{{0, 44}}));
}

class UsbFrontEndTest : public MicroUsbTest {
protected:
    Micro& Identified(int32_t productId, const char* revision, const char* model = "DU888_BV") {
        // The head revision, structure version and model have to be in the settings before
        // ApplyHeadIdentity, which takes them from there. Each call rewrites the same settings
        // slot, so a test finishes with one head before it asks for the next.
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        TAcqData& settings = Slots().Settings(0);
        std::strncpy(settings.mHeadboard, revision, sizeof settings.mHeadboard - 1);
        settings.miEPROMVersion = 20;
        settings.mHeadModel = model;
        micro.SetModelNameFromProductID();
        micro.ApplyHeadIdentity(settings);
        Head().Bus().Log().Clear();
        return micro;
    }
};

TEST_F(UsbFrontEndTest, MCPGainByDACResolution) {
    Micro& later = Identified(9, "D");
    EXPECT_EQ(later.GetMCPDACResolution(), 12);
    EXPECT_EQ(later.SetMCPGain(0), kSuccess);
    // Gain 0 goes out as 4095, high byte first (0x0F, 0xFF), so on this DAC the code sent is not
    // the gain itself. Revision C below takes its gain of 200 unchanged, on device 72.
    EXPECT_EQ(WritesTo(Traffic(), 96), (Writes{{15, 255}}));
    ASSERT_NE(Head().McpDac(96), nullptr);
    EXPECT_EQ(Head().McpDac(96)->Value(), 4095);
    EXPECT_EQ(later.SetMCPGain(4096), kBadValue);

    Micro& revisionC = Identified(9, "C");
    EXPECT_EQ(revisionC.GetMCPDACResolution(), 8);
    EXPECT_EQ(revisionC.SetMCPGain(200), kSuccess);
    EXPECT_EQ(Head().McpDac(72)->Value(), 200);
    EXPECT_EQ(revisionC.SetMCPGain(300), kBadValue);

    Micro& quell = Identified(15, "");
    EXPECT_EQ(quell.GetMCPDACResolution(), 12);
    // Product 17 refuses even a small gain, and with a code other than the out-of-range one.
    EXPECT_EQ(Identified(17, "").SetMCPGain(10), 20130u);
}

TEST_F(UsbFrontEndTest, FrontEndControlOnLaterRevisionsOnly) {
    Micro& micro = Identified(9, "D");
    EXPECT_EQ(micro.FrontEndControl(2), kBadValue);
    EXPECT_EQ(micro.FrontEndControl(1), kSuccess);
    // A single write in the log also shows that the refused value 2 sent nothing.
    EXPECT_EQ(WritesTo(Traffic(), kControl), (Writes{{198, 1}}));
    EXPECT_EQ(Identified(9, "C").FrontEndControl(1), 20991u);
}

TEST_F(UsbFrontEndTest, CapabilityInputs) {
    // Product 9 and a second revision letter are both needed: "DB" passes, "DA" and plain "D" do
    // not. FrontEndControl is less strict and accepts "D".
    EXPECT_TRUE(Identified(9, "DB").IsUSBIntensifiedLaterRevision());
    EXPECT_FALSE(Identified(9, "DA").IsUSBIntensifiedLaterRevision());
    EXPECT_FALSE(Identified(9, "D").IsUSBIntensifiedLaterRevision());
    EXPECT_FALSE(Identified(12, "DB").IsUSBIntensifiedLaterRevision());
    EXPECT_TRUE(Identified(12, "", "DU791").IsColourSensor());
    EXPECT_FALSE(Identified(12, "", "DU888").IsColourSensor());
}

TEST_F(UsbFrontEndTest, InterfaceResetOnlyOnProductOne) {
    Micro& other = Identified(5, "");
    EXPECT_TRUE(other.ResetHeadInterface(Slots().Settings(0)));
    EXPECT_TRUE(Traffic().empty());
    Micro& productOne = Identified(1, "");
    EXPECT_TRUE(productOne.ResetHeadInterface(Slots().Settings(0)));
    // The two bytes differ only in bit 4, which goes low and then high, so their order matters.
    EXPECT_EQ(WritesTo(Traffic(), kControl), (Writes{{135, 0xC9}, {135, 0xD9}}));
    EXPECT_EQ(Slots().Settings(0).mPatternSwitchWord, 0);
}

}  // namespace
