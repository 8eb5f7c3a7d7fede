// The bus, USB and front-end entry points through the C API over simulated cameras: the bus
// choice of the raw I2C calls, raw vendor requests to usb-emccd.ini's head (an EEPROM byte
// written behind the protection requests and read back), the photon-counting window, register
// 198 of a later intensified head, and the Vexa Ultra's front-end processing registers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "api/HeadAccessEntryPoints.h"
#include "api/LoadedHeadFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/DeviceUSBRequests.h"

namespace {

using Writes = std::vector<std::vector<uint8_t>>;

// Bus address at which the tests look for front-end control writes; the processing tests take
// theirs from the settings instead.
constexpr uint8_t kFrontEndDevice = 112;

// Brings a PCI camera up for each test. TearDown also runs after a failed ASSERT, so a test that
// stops halfway still hands back the bus choice.
class ApiBusPciTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeWithNothingPending();
    }
    // The bus choice is process-wide: later tests start from the start setting.
    void TearDown() override {
        gSlotExternalI2C[0].store(1);
        ApiShippedPciTest::TearDown();
    }
};

TEST_F(ApiBusPciTest, BusZeroSendsTheRawWritesToTheHeadsOwnBus) {
    int32_t enabled = -1;
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&enabled), 20002u);
    EXPECT_EQ(enabled, 1) << "the start setting";

    ASSERT_EQ(ovsys_EnableExternalI2CBus(0), 20002u);
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&enabled), 20002u);
    EXPECT_EQ(enabled, 0);
    // Bringing the camera up may leave transfers in the log; clearing it here makes the burst
    // write the only one expected at address 12.
    Head().Bus().Log().Clear();
    std::array<uint8_t, 3> vsDacFrame{1, 0x2A, 0x10};
    EXPECT_EQ(I2CBurstWrite(12, 3, vsDacFrame.data()), 20002u);
    // The three bytes arrive as given, with the address passed separately and not counted among
    // them.
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 12), (Writes{{1, 0x2A, 0x10}}));

    EXPECT_EQ(ovsys_EnableExternalI2CBus(2), 20066u);
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&enabled), 20002u);
    EXPECT_EQ(enabled, 0) << "a refused value leaves the choice";
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(nullptr), 20066u);
    // Back to 1 before the slot is made uninitialised, so that the refused 0 below would show if
    // it were stored.
    EXPECT_EQ(ovsys_EnableExternalI2CBus(1), 20002u);

    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(ovsys_EnableExternalI2CBus(0), 20075u);
    // The -1 shows that a refused query leaves the caller's variable alone.
    enabled = -1;
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&enabled), 20075u);
    EXPECT_EQ(enabled, -1);
    // Read from the variable itself, since the query is refused in this state.
    EXPECT_EQ(gSlotExternalI2C[0].load(), 1);
}

TEST_F(ApiBusPciTest, PciCameraTakesNoVendorRequestButItsPhotonCountingWindow) {
    std::array<uint8_t, 1> byte{0};
    // On this camera the call returns 0, which is neither the 20002 of success nor one of the
    // refusal codes.
    EXPECT_EQ(ovsys_VendorRequest(178, 0, 81, 1, 1, byte.data()), 0u);
    EXPECT_EQ(ovsys_SetDevicePhotonCounting(1, 100, 2000), 20002u);
    // The card holds the three arguments unchanged and in the order they were passed.
    EXPECT_EQ(Card().PhotonCounting(), (std::array<uint32_t, 3>{1, 100, 2000}));
}

TEST_F(ApiBusPciTest, FrontEndEntriesRefuseACameraWithoutTheFeature) {
    Head().Bus().Log().Clear();
    // The arguments of both calls are within range, so 20991 can only come from the camera lacking
    // the feature.
    EXPECT_EQ(ovsys_I2CFrontEndControl(1), 20991u);
    EXPECT_EQ(ovsys_SetFrontEndProcessing(3, 16, 512), 20991u);
    EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), kFrontEndDevice).empty());
}

TEST_F(ApiBusPciTest, UninitialisedSlot) {
    gSlotState[0].store(TSlotState::none);
    std::array<uint8_t, 1> byte{0};
    // Request 999 and the null buffer would each be refused on an initialised slot, so 20075 shows
    // that the state is checked first. The out-of-range values given to
    // ovsys_SetFrontEndProcessing below serve the same end.
    EXPECT_EQ(ovsys_VendorRequest(999, 0, 0, 1, 1, nullptr), 20075u);
    EXPECT_EQ(ovsys_VendorRequest(178, 0, 81, 1, 1, byte.data()), 20075u);
    EXPECT_EQ(ovsys_SetDevicePhotonCounting(1, 0, 1), 20075u);
    EXPECT_EQ(ovsys_SetFrontEndProcessing(9, 999, -1), 20075u);
    EXPECT_EQ(ovsys_I2CFrontEndControl(1), 20075u);
    // The command is checked first, and both records are written.
    EXPECT_EQ(ovsys_I2CFrontEndControl(2), 20066u);
    const std::vector<std::string> records = Log().RecordsOf("ovsys_I2CFrontEndControl");
    // Guards the index below: with fewer than two records, size() - 2 would wrap round to a huge
    // number.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], "Params: command[ 2 ]");
    EXPECT_EQ(records.back(), "Result: ui ret[ 20066 ]");
    // Succeeds while the slot is still uninitialised, so this entry needs no camera brought up.
    EXPECT_EQ(ovsys_InitialiseUSBDevices(), 20002u);
}

class ApiVendorRequestTest : public OrvelTest::ApiShippedUsbTest {
protected:
    void SetUp() override {
        ApiShippedUsbTest::SetUp();
        InitializeWithNothingPending();
    }

    // Sends the 16-byte text with the given request. The last number before the buffer is the
    // direction: 0 sends the buffer to the head, 1 fills it from the head.
    uint32_t Protection(uint8_t request) {
        std::array<uint8_t, 16> text;
        std::memcpy(text.data(), OrvelUsb::kProtectedAccessUnlockText.data(), text.size());
        return ovsys_VendorRequest(request, 0, 0, 16, 0, text.data());
    }
};

TEST_F(ApiVendorRequestTest, RequestOneSeventyEightWritesAnEepromByteBehindTheProtection) {
    // The last byte of the EEPROM, at the highest address that exists.
    const auto address = static_cast<uint32_t>(Head().StructureEeprom().Size() - 1);
    std::array<uint8_t, 1> byte{0x5A};
    // Request 193 has to go before the write and 194 after it; if either fails the test stops, as
    // the checks after it would mean nothing.
    ASSERT_EQ(Protection(193), 20002u);
    EXPECT_EQ(ovsys_VendorRequest(178, address, 81, 1, 0, byte.data()), 20002u);
    ASSERT_EQ(Protection(194), 20002u);

    // Cleared so that a 0x5A found afterwards must have come from the head and not from the
    // earlier write.
    byte[0] = 0;
    EXPECT_EQ(ovsys_VendorRequest(178, address, 81, 1, 1, byte.data()), 20002u);
    EXPECT_EQ(byte[0], 0x5A);
    std::array<uint8_t, 1> stored{};
    // Looks into the simulated EEPROM directly, so a read request that merely echoed the written
    // byte would not pass.
    Head().StructureEeprom().ReadAt(address, stored);
    EXPECT_EQ(stored[0], 0x5A);
}

TEST_F(ApiVendorRequestTest, BadSetupsSendNothing) {
    std::array<uint8_t, 4> buffer{};
    struct Case {
        uint32_t request, value, index, length, direction;
        bool nullBuffer;
        unsigned int result;
    };
    // Each case spoils one argument and expects that argument's own code. A USB setup packet has 8
    // bits for the request and 16 each for value, index and length, so 256 and 65536 are the first
    // numbers that do not fit. Cut to a byte, 256 and 0xFFFFFFFF would go out as requests 0 and
    // 255, and those are the codes counted here.
    for (const Case c :
         {Case{256, 0, 81, 1, 1, false, 20066}, Case{178, 65536, 81, 1, 1, false, 20067},
          Case{178, 0, 65536, 1, 1, false, 20068}, Case{178, 0, 81, 65536, 1, false, 20069},
          Case{178, 0, 81, 1, 2, false, 20076}, Case{178, 0, 81, 1, 1, true, 20077},
          Case{0xFFFFFFFF, 0, 81, 1, 1, false, 20066}}) {
        ClearTraffic();
        EXPECT_EQ(ovsys_VendorRequest(c.request, c.value, c.index, c.length, c.direction,
                                      c.nullBuffer ? nullptr : buffer.data()),
                  c.result)
            << c.request << " " << c.value << " " << c.index << " " << c.length << " "
            << c.direction;
        // Only the request's own code counts: the device's monitors read the head on their own
        // threads, once a second and at once when they start at the end of Initialize.
        EXPECT_EQ(RequestsOf(static_cast<uint8_t>(c.request)), 0u);
    }
    // The largest setup words pass the checks and reach the device.
    ClearTraffic();
    // The length of 4 matches the buffer, so an answer cannot run past its end. The result is left
    // unchecked, as only the arrival of the request matters.
    ovsys_VendorRequest(255, 65535, 65535, 4, 1, buffer.data());
    EXPECT_EQ(RequestsOf(255), 1u);
}

TEST_F(ApiVendorRequestTest, UsbDeviceKeepsThePhotonCountingWindow) {
    EXPECT_EQ(ovsys_SetDevicePhotonCounting(1, 10, 20), 20002u);
    // Even command 0 is refused, so the kind of head decides and not the value.
    EXPECT_EQ(ovsys_I2CFrontEndControl(0), 20991u) << "not an intensified head";
}

// usb-intensified.ini's intensified CCD head (product 9) of board revision D carries the front-end
// control.
class ApiFrontEndControlTest : public OrvelTest::ApiChosenUsbCameraTest {};

TEST_F(ApiFrontEndControlTest, LaterIntensifiedHeadTakesRegister198) {
    InitializeUsbCamera(OrvelTest::ShippedCamera("usb-intensified.ini", 1));
    Head().Bus().Log().Clear();

    EXPECT_EQ(ovsys_I2CFrontEndControl(1), 20002u);
    EXPECT_EQ(ovsys_I2CFrontEndControl(0), 20002u);
    EXPECT_EQ(ovsys_I2CFrontEndControl(2), 20066u);
    // Each accepted command is one write of the register number and the value. The list holds just
    // two, so the refused 2 sent nothing.
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFrontEndDevice), (Writes{{198, 1}, {198, 0}}));
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_I2CFrontEndControl"));
}

class ApiFrontEndProcessingTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead("usb-vexa-ultra.ini");
        // A failed ASSERT in SetUp skips the test body, so no test runs on a head without this
        // capability.
        ASSERT_TRUE(gSlotCapabilities[0]->FeatureBit27());
        Head().Bus().Log().Clear();
    }
    // The address is read from the loaded head's settings at each call, so it follows the head and
    // is not fixed here.
    Writes FrontEndWrites() {
        return OrvelTest::WritesTo(Traffic(), Settings().mFrontEndI2CAddress);
    }
};

TEST_F(ApiFrontEndProcessingTest, ModeLevelAndCountReachTheirRegisters) {
    EXPECT_EQ(ovsys_SetFrontEndProcessing(3, 16, 512), 20002u);
    // The count goes out less one, low byte first: 512 becomes 511, or 0x01FF, sent as 0xFF, 0x01.
    // Mode and level are sent as they are.
    EXPECT_EQ(FrontEndWrites(), (Writes{{0xBC, 3}, {0xBD, 16}, {0xBF, 0xFF, 0x01}}));
    // Without this the three writes of the first call would be listed again below.
    Head().Bus().Log().Clear();
    EXPECT_EQ(ovsys_SetFrontEndProcessing(0, 255, 0), 20002u);
    // A count of 0 less one wraps round in 16 bits to 0xFFFF, so both bytes are 0xFF.
    EXPECT_EQ(FrontEndWrites(), (Writes{{0xBC, 0}, {0xBD, 255}, {0xBF, 0xFF, 0xFF}}));
}

TEST_F(ApiFrontEndProcessingTest, ValuesOutOfRangeWriteNothing) {
    struct Case {
        int32_t mode, level, count;
        unsigned int result;
    };
    // One argument at a time is out of range, above or below, and the code tells which: 20066 for
    // the mode, 20067 for the level, 20068 for the count.
    for (const Case c :
         {Case{4, 16, 512, 20066}, Case{-1, 16, 512, 20066}, Case{3, 256, 512, 20067},
          Case{3, -1, 512, 20067}, Case{3, 16, 4097, 20068}, Case{3, 16, -1, 20068}}) {
        EXPECT_EQ(ovsys_SetFrontEndProcessing(c.mode, c.level, c.count), c.result)
            << c.mode << " " << c.level << " " << c.count;
    }
    // Only the device's front-end monitor, which reads at any time, used the bus.
    for (const OrvelSim::I2CTransfer& transfer : Traffic()) {
        // The monitor also writes, to select the register it then reads, so a plain check for no
        // writes would fail at random. A write is accepted only if it is such a selection.
        EXPECT_TRUE(transfer.direction == OrvelSim::I2CTransfer::Direction::Read ||
                    OrvelTest::IsFrontEndMonitorSelection(transfer))
            << static_cast<int>(transfer.address);
    }
}

}  // namespace
