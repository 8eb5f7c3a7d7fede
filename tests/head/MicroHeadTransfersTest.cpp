// The head controller's composite transfers and FPGA register writers on simulated heads: read
// logging, texts over consecutive registers, the verified word, the Tirel/Pemrin status and the
// amplifier, multiplexer, top-out and image-size registers with their log texts.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "head/MicroSimulation.h"
#include "support/FileContents.h"
#include "support/ScopedWorkingDirectory.h"
#include "util/Log.h"

namespace {

using OrvelTest::CountOf;
using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;

// The controller's I2C address. WritesTo filters the traffic by it, and in the writes it returns
// the first byte is the register number and the rest is data.
constexpr uint8_t kControl = 112;

// --- Read logging ---

// A read of a refused address is logged once, as tried, with the cleared bytes it answers; a
// burst of no bytes is no transfer and is not logged.
TEST_F(MicroPciTest, RefusedReadsAreLoggedOnceEach) {
    // The log is later read from Directory(), so the working directory is moved there before the
    // controller exists. The INI is also written first, because the controller is made with
    // whatever the INI says at that time.
    const OrvelTest::ScopedWorkingDirectory inDirectory(Directory());
    WriteIni("[System]\nLogI2C=1\n");
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // Starting from 7 shows that the refused read itself clears the value: a call that returned
    // early without touching it would leave 7 here.
    uint8_t value = 7;
    EXPECT_EQ(micro.I2CRead(0, 5, value), 20066u);
    EXPECT_EQ(value, 0);
    std::array<uint8_t, 2> bytes{1, 1};
    EXPECT_EQ(micro.I2CBurstRead(0, 2, bytes.data()), 20066u);
    EXPECT_EQ(bytes, (std::array<uint8_t, 2>{0, 0}));
    // This address is a good one, so success comes from the zero count alone. If this call were
    // logged, the burst count below would be 2.
    EXPECT_EQ(micro.I2CBurstRead(kControl, 0, bytes.data()), kSuccess);

    // Address 0 is turned down before anything is put on the head's bus, which is why the log file
    // and the simulator's traffic differ here.
    EXPECT_TRUE(Traffic().empty());
    // The file is read only after the controller is gone, so no entry can still be on its way into
    // it.
    DestroyMicro();
    const std::string log = OrvelTest::ReadWholeFile(Directory() / "I2CLog0.txt");
    EXPECT_EQ(CountOf(log, "I2C_RD:"), 1u);
    EXPECT_EQ(CountOf(log, "I2C_BRD:"), 1u);
}

// --- Texts over consecutive registers ---

TEST_F(MicroPciTest, TextIsPaddedWithZerosAndWrapsAtTheLastRegister) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // The result is true on failure, so EXPECT_FALSE means the text went out. Five bytes are asked
    // for from register 254 on: "A" (65) goes to 254 and "B" (66) to 255, then the register number
    // wraps to 0 and the three missing characters are sent as zeros to 0, 1 and 2.
    EXPECT_FALSE(micro.WriteI2CText("AB", 5, kControl, 254));

    EXPECT_EQ(WritesTo(Traffic(), kControl),
              (std::vector<Bytes>{{254, 65}, {255, 66}, {0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(MicroPciTest, TextWriteStopsAtTheFirstFailure) {
    Micro& micro = OpenMicro();
    // With the controller refusing to acknowledge, the first character already fails, and that
    // failure must come back as true.
    Head().Faults().SetI2CNack(kControl, true);
    EXPECT_TRUE(micro.WriteI2CText("ABC", 3, kControl, 10));
}

TEST_F(MicroPciTest, TextReadStopsAtTheMaximumAndAtTheBufferEnd) {
    Micro& micro = OpenMicro();
    // Five letters, A to E, are put in registers 20 to 24, one more than the first read may take.
    // A text ending after D is therefore cut by the maximum and not by missing data.
    for (uint8_t i = 0; i < 5; ++i) {
        const uint8_t letter[] = {static_cast<uint8_t>('A' + i)};
        Head().Controller().SetRegister(static_cast<uint8_t>(20 + i), letter);
    }

    std::array<char, 8> text{};
    // The filler makes the terminator visible: with no zero written after the letters, the text
    // would run on into the x characters.
    text.fill('x');
    // The arguments are the buffer, its size, the maximum number of characters, the device and the
    // first register. Size 8 leaves room for all 4 letters and the closing zero.
    EXPECT_FALSE(micro.ReadI2CText(text.data(), text.size(), 4, kControl, 20));
    EXPECT_STREQ(text.data(), "ABCD");

    // A buffer smaller than the maximum asks for: no byte beyond it is written.
    std::array<char, 5> small{};
    small.fill('x');
    // The call is told of 4 bytes although the array has 5. Three letters and the terminator fill
    // those 4, and the fifth byte stays as a guard that must keep its x.
    EXPECT_FALSE(micro.ReadI2CText(small.data(), 4, 10, kControl, 20));
    EXPECT_STREQ(small.data(), "ABC");
    EXPECT_EQ(small[4], 'x');
    EXPECT_TRUE(micro.ReadI2CText(nullptr, 10, 4, kControl, 20));
    // A maximum of zero is a success that leaves the buffer alone. It does not even write an empty
    // string, so the text of the earlier read is still there.
    EXPECT_FALSE(micro.ReadI2CText(small.data(), small.size(), 0, kControl, 20));
    EXPECT_STREQ(small.data(), "ABC");
}

// --- Verified word ---

TEST_F(MicroPciTest, VerifiedWordGoesOncePerValueAndAlsoForAFirstZero) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // Zero is sent the first time, so the remembered state must tell "nothing sent yet" from "zero
    // sent". A plain cached number starting at zero would wrongly skip this write.
    EXPECT_EQ(micro.WriteHeadWordVerified(0), kSuccess);
    EXPECT_EQ(micro.WriteHeadWordVerified(0x1234), kSuccess);
    EXPECT_EQ(micro.WriteHeadWordVerified(0x1234), kSuccess);

    // Each new value makes two writes: the register number with the word, low byte first (0x1234
    // goes as 0x34, 0x12), and then the bare register number that selects it for the read back.
    // The third call repeats the value and adds nothing.
    EXPECT_EQ(WritesTo(Traffic(), kControl),
              (std::vector<Bytes>{{199, 0, 0}, {199}, {199, 0x34, 0x12}, {199}}));
    EXPECT_EQ(Head().Controller().Register(199), (Bytes{0x34, 0x12}));
}

TEST_F(MicroPciTest, DifferingReadBackFailsAndTheWordIsSentAgain) {
    Micro& micro = OpenMicro();
    // The hook answers zeros whatever was written, so the read back of 0x0102 can never match.
    Head().Controller().SetReadHook(199, [](const Bytes&) { return Bytes{0, 0}; });

    EXPECT_EQ(micro.WriteHeadWordVerified(0x0102), 20080u);
    // Clearing between the two calls ties the write found below to the second one. It proves that
    // a word which failed its check is not remembered as sent.
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.WriteHeadWordVerified(0x0102), 20080u);
    EXPECT_EQ(WritesTo(Traffic(), kControl).front(), (Bytes{199, 2, 1}));
}

TEST_F(MicroPciTest, FailedWordWriteReturnsItsCodeAndKeepsNothing) {
    Micro& micro = OpenMicro();
    // The write itself fails here, before any comparison. Had the value 5 been remembered all the
    // same, the later call would return success with no traffic and the head would never get the
    // word.
    Head().Faults().SetI2CNack(kControl, true);
    EXPECT_NE(micro.WriteHeadWordVerified(5), kSuccess);
    Head().Faults().SetI2CNack(kControl, false);
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.WriteHeadWordVerified(5), kSuccess);
    EXPECT_FALSE(WritesTo(Traffic(), kControl).empty());
}

// --- Protected access ---

TEST_F(MicroUsbTest, VexaUltraProtectionGoesToDevice47WithoutALogLine) {
    const OrvelTest::ScopedWorkingDirectory inDirectory(Directory());
    WriteIni("[System]\nLogI2C=1\n");
    AttachProgrammedCamera(17);
    Micro& micro = MakeMicro();
    Head().Bus().Log().Clear();

    EXPECT_EQ(micro.SetProtectedAccess(1), kSuccess);
    EXPECT_EQ(micro.SetProtectedAccess(2), kSuccess);

    // Mode 1 writes 0 and mode 2 writes 255, both to register 0 of device 47.
    EXPECT_EQ(WritesTo(Traffic(), 47), (std::vector<Bytes>{{0, 0}, {0, 255}}));
    DestroyMicro();
    // Logging is switched on by the INI, so a count of zero shows that these writes leave no
    // block-write entry, unlike those made through I2CBlockWrite.
    EXPECT_EQ(CountOf(OrvelTest::ReadWholeFile(Directory() / "I2CLog0.txt"), "I2C_BWR:"), 0u);
}

// --- Tirel and Pemrin status ---

TEST_F(MicroUsbTest, TirelStatusFollowsBitZeroOfRegister200) {
    AttachProgrammedCamera(7);
    Micro& micro = MakeMicro();
    const struct {
        uint8_t byte;
        int32_t state;
    } cases[] = {{0x01, 3}, {0x00, 4}, {0xFE, 4}, {0xFF, 3}};
    for (const auto& c : cases) {
        const uint8_t value[] = {c.byte};
        Head().Controller().SetRegister(200, value);
        int32_t state = -1;
        EXPECT_EQ(micro.CheckTirelPemrinStatus(state), kSuccess);
        EXPECT_EQ(state, c.state) << int{c.byte};
    }

    Head().Faults().SetI2CNack(kControl, true);
    // On a failed read the caller's state must stay as it was, so a caller has to look at the
    // return code before using it.
    int32_t state = 3;
    EXPECT_EQ(micro.CheckTirelPemrinStatus(state), 20001u);
    EXPECT_EQ(state, 3);
}

TEST_F(MicroUsbTest, OtherHeadsReportNoStatus) {
    AttachProgrammedCamera(12);
    Micro& micro = MakeMicro();
    Head().Bus().Log().Clear();
    // The state starts at 3, so the 0 found later was really written by the call. A head without
    // this status answers success and 0 without using the bus.
    int32_t state = 3;
    EXPECT_EQ(micro.CheckTirelPemrinStatus(state), kSuccess);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(Traffic().empty());
}

// --- FPGA register writers ---

class FPGAWritersTest : public MicroPciTest {
protected:
    void SetUp() override {
        // The base class goes first because LogPath() builds on its Directory().
        MicroPciTest::SetUp();
        OrvelLog::Initialise(OrvelLog::Severity::debug, LogPath(), 104857600, 0);
    }
    void TearDown() override {
        // Tests that call LogText() have already shut the log down, so this is then a second
        // shutdown. It comes before the base class's clean-up so that the log no longer uses the
        // directory.
        OrvelLog::Shutdown();
        MicroPciTest::TearDown();
    }

    std::filesystem::path LogPath() const { return Directory() / "sdk.log"; }
    std::string LogText() {
        // Shutting down ends the logging, so the file is complete when read. Call this last in a
        // test: what the controller logs afterwards does not reach the text.
        OrvelLog::Shutdown();
        return OrvelTest::ReadWholeFile(LogPath());
    }
    std::vector<Bytes> ControlWrites() { return WritesTo(Traffic(), kControl); }
};

TEST_F(FPGAWritersTest, AmplifierKindGoesOnceAndEveryCallIsLogged) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // The second call finds the same kind already sent. It skips the bus but still answers success
    // and writes its log line, hence one write and two lines below.
    EXPECT_EQ(micro.writeAmplifierTypeToFPGA(1), kSuccess);
    EXPECT_EQ(micro.writeAmplifierTypeToFPGA(1), kSuccess);

    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{46, 1}}));
    EXPECT_EQ(CountOf(LogText(), "Output Amplifier Selection I2C Write ReturnCode[ 20002 ]"), 2u);
}

TEST_F(FPGAWritersTest, FirstAmplifierKindZeroIsSent) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    // As with the verified word, a first value of zero must not be taken for one already sent.
    EXPECT_EQ(micro.writeAmplifierTypeToFPGA(0), kSuccess);
    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{46, 0}}));
}

TEST_F(FPGAWritersTest, FailedAmplifierWriteIsSentAgain) {
    Micro& micro = OpenMicro();
    Head().Faults().SetI2CNack(kControl, true);
    // The kind may be remembered only after a successful write. Otherwise the retry below would be
    // skipped as a repeat.
    EXPECT_NE(micro.writeAmplifierTypeToFPGA(2), kSuccess);
    Head().Faults().SetI2CNack(kControl, false);
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.writeAmplifierTypeToFPGA(2), kSuccess);
    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{46, 2}}));
}

TEST_F(FPGAWritersTest, MultiplexerSelectionGoesOnce) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.WriteADCMuxSelectToFPGA(), kSuccess);
    EXPECT_EQ(micro.WriteADCMuxSelectToFPGA(), kSuccess);
    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{120, 0}}));
    EXPECT_EQ(CountOf(LogText(), "ADC Mux Select I2C Write ReturnCode[ 20002 ]"), 2u);
}

TEST_F(FPGAWritersTest, TopoutLevelGoesEveryTime) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    // The level is not remembered, so the same value goes out on each call. It fills two bytes,
    // and 65535 sets both to 255.
    EXPECT_EQ(micro.WriteTopoutValueToFPGA(65535), kSuccess);
    EXPECT_EQ(micro.WriteTopoutValueToFPGA(65535), kSuccess);
    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{150, 255, 255}, {150, 255, 255}}));
}

TEST_F(FPGAWritersTest, ImageSizeIsWrittenReadBackAndKept) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // Width and height go in one block from register 242 on, each as 16 bits with the low byte
    // first: 512 is 0x0200 and goes as 0, 2, and 256 is 0x0100 and goes as 0, 1.
    EXPECT_EQ(micro.writeImageSizeToFPGA(512, 256), kSuccess);
    EXPECT_EQ(micro.writeImageSizeToFPGA(512, 256), kSuccess);

    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{242, 0, 2, 0, 1}}));
    EXPECT_EQ(CountOf(LogText(), "Image Size I2C Write ReturnCode[ 20002 ]"), 2u);
}

TEST_F(FPGAWritersTest, DifferingImageSizeReadBackFailsAndIsResent) {
    Micro& micro = OpenMicro();
    // The answer reads as 512 by 512, so the width matches and only the height differs. A check of
    // the first word alone would miss it.
    Head().Controller().SetReadHook(242, [](const Bytes&) { return Bytes{0, 2, 0, 2}; });
    Head().Bus().Log().Clear();

    EXPECT_EQ(micro.writeImageSizeToFPGA(512, 256), 20080u);
    EXPECT_EQ(micro.writeImageSizeToFPGA(512, 256), 20080u);

    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{242, 0, 2, 0, 1}, {242, 0, 2, 0, 1}}));
}

TEST_F(FPGAWritersTest, FirstImageSizeOfZeroIsSentAndOversizedSidesRefused) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.writeImageSizeToFPGA(0, 0), kSuccess);
    // A side must fit 16 bits unsigned: 65536 is one too large, and -1 would turn into 65535 if it
    // were simply cut down. Both are refused before the bus is used, yet each still gets its log
    // line.
    EXPECT_EQ(micro.writeImageSizeToFPGA(65536, 16), 20066u);
    EXPECT_EQ(micro.writeImageSizeToFPGA(16, -1), 20066u);
    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{242, 0, 0, 0, 0}}));
    EXPECT_EQ(CountOf(LogText(), "Image Size I2C Write ReturnCode[ 20066 ]"), 2u);
}

}  // namespace
