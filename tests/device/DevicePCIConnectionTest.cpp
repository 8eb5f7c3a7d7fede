// The PCI camera device's driver connection and its I/O control requests, against simulated
// cards: opening, card identification, the numbering after the USB cameras, pass-through
// requests and the code each injected driver fault gives.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "PciSimulation.h"
#include "device/CameraDevice.h"
#include "device/DevicePCIControlCodes.h"
#include "device/SystemIndexDevice.h"
#include "support/ScopedTimeScale.h"

namespace {

namespace Request = OrvelDevice::PCIRequest;
using OrvelSim::PciCardSettings;
using OrvelSim::PciRequestFault;
using OrvelTest::PciCardTest;

// Opening runs in two steps. OpenDriverHandle gets the handle, resets the card and sets the head
// controller's flags; OpenDeviceStep2 then arms the card. Checks placed between the two calls show
// which step has which effect.
TEST_F(PciCardTest, OpensItsDriverDeviceAndReadsTheCardsIdentity) {
    PciCardSettings settings;
    settings.identification = {0x11, 0x22, 0x00330044};
    Attach({0}, settings);
    DevicePCI& device = MakeDevice(0);

    ASSERT_EQ(device.OpenDriverHandle(), 20002u);
    // Card indices count from zero and driver device names from one, so index 0 opens KVCAM1.
    EXPECT_STREQ(device.DeviceName(), "\\\\.\\KVCAM1");
    EXPECT_EQ(device.GetCardType(), 0u);
    EXPECT_EQ(Card().RequestCount(Request::kResetDriver), 1u) << "the card is reset on opening";
    EXPECT_EQ(Card().Registers().ResetPulses(), 1u);
    EXPECT_TRUE(HeadController().i2cControlPath) << "item 0x45 reads 0x40";
    EXPECT_FALSE(HeadController().classicController);

    // The handle alone must leave the card unarmed. Without this check before the second step,
    // arming too early would go unnoticed.
    EXPECT_FALSE(Card().IsArmed());
    ASSERT_EQ(device.OpenDeviceStep2(0), 20002u);
    EXPECT_TRUE(Card().IsArmed());
    // The version words are not in the order the card gives them: the first two change places and
    // the third is split into its upper and lower 16 bits. So {0x11, 0x22, 0x00330044} becomes
    // {0x22, 0x11, 0x33, 0x44}.
    EXPECT_EQ(device.CardVersion(), (std::array<uint32_t, 4>{0x22, 0x11, 0x33, 0x44}));
}

// One row of the table below. The first two fields configure the simulated card; the four flags
// are what opening must then set on the head controller.
struct CardKind {
    uint32_t cardType;
    uint8_t frontEndIdentity;
    bool i2cControlPath;
    bool classic;
    bool highSpeed;
    bool kcb33;
};

class PciCardKinds : public PciCardTest, public ::testing::WithParamInterface<CardKind> {};

TEST_P(PciCardKinds, OpeningSetsTheHeadControllersControllerFlags) {
    const OrvelTest::ScopedTimeScale fast(100.0);  // the newer cards settle for 500 ms
    PciCardSettings settings;
    settings.cardType = GetParam().cardType;
    settings.frontEndIdentity = GetParam().frontEndIdentity;
    Attach({0}, settings);
    DevicePCI& device = MakeDevice(0);
    ASSERT_EQ(device.OpenDriverHandle(), 20002u);
    EXPECT_EQ(device.GetCardType(), GetParam().cardType);
    EXPECT_EQ(HeadController().i2cControlPath, GetParam().i2cControlPath);
    EXPECT_EQ(HeadController().classicController, GetParam().classic);
    EXPECT_EQ(HeadController().highSpeedOption, GetParam().highSpeed);
    EXPECT_EQ(HeadController().kcb33Controller, GetParam().kcb33);
}

// For card type 0 the identity byte decides: 0x40 gives the I2C control path and other values the
// classic controller. The value 66 is 0x42, which has the 0x40 bit set and still counts as
// classic, so the whole byte is compared, not one bit. Types 1 and 2 take the I2C path even with
// identity 0x00, and type 2 alone adds the kcb33 flag.
INSTANTIATE_TEST_SUITE_P(Types, PciCardKinds,
                         ::testing::Values(CardKind{0, 0x40, true, false, false, false},
                                           CardKind{0, 0x00, false, true, false, false},
                                           CardKind{0, 66, false, true, false, false},
                                           CardKind{1, 0x00, true, false, true, false},
                                           CardKind{2, 0x00, true, false, true, true}));

// The card is set to type 2 while the type request fails, so the 0 read back can only be the
// fallback and not the card's own answer. Opening still succeeds.
TEST_F(PciCardTest, ACardTypeTheDriverCannotTellIsAClassicCard) {
    PciCardSettings settings;
    settings.cardType = 2;
    Attach({0}, settings);
    Card().Faults().Set(Request::kCardType, PciRequestFault::Fails);
    DevicePCI& device = MakeDevice(0);
    ASSERT_EQ(device.OpenDriverHandle(), 20002u);
    EXPECT_EQ(device.GetCardType(), 0u);
}

// Only card index 1 is attached, so the driver device that index 0 needs is absent and opening
// gives 302. The operations after it find no handle and give 20003 instead of sending a request.
TEST_F(PciCardTest, WithoutItsDriverDeviceTheDeviceStaysClosed) {
    Attach({1});
    DevicePCI& device = MakeDevice(0);
    EXPECT_EQ(device.OpenDriverHandle(), 302u);
    // The start value 99 shows that the output is cleared to 0 even when the call fails, so a
    // caller does not keep a stale version.
    uint32_t version = 99;
    EXPECT_EQ(device.GetKernelDriverVersion(version), 20003u);
    EXPECT_EQ(version, 0u);
    uint8_t item = 0;
    EXPECT_EQ(device.QueryDeviceItem(0x45, item), 20003u);
    EXPECT_EQ(device.OpenDeviceStep2(0), 20003u);
    EXPECT_EQ(device.StartAcquisition(), 20003u);
    EXPECT_EQ(device.CheckOpenA(0, 0), 20003u);
    EXPECT_EQ(device.PollMailboxReady(1), 20003u);
    EXPECT_EQ(device.Reset(), 20003u);
}

// The second opening must reuse the handle it has. The driver count stays at 1, and one close
// brings it to 0, so openings are not counted and need no matching number of closes.
TEST_F(PciCardTest, OpeningAgainGivesTheEarlierHandleBack) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    ASSERT_EQ(device.OpenDriverHandle(), 20002u);
    EXPECT_EQ(device.OpenDriverHandle(), 20002u);
    EXPECT_EQ(Driver().OpenHandles(), 1u);
    device.CloseDeviceHandle();
    EXPECT_EQ(Driver().OpenHandles(), 0u);
}

// One driver version, the acquisition mode asked for and whether it must be supported. The
// driver's version word holds the minor number in its upper 16 bits and the build in the lower 16:
// minor 58 with build 1041 is 0x003A0411.
struct VersionCase {
    uint32_t build;
    uint32_t minor;
    uint32_t mode;
    bool supported;
};

class PciDriverVersions : public PciCardTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PciDriverVersions, ModeZeroNeedsBuild1041WithMinor58) {
    Attach({0});
    // The version is set before the device opens, so it makes no difference whether the device
    // reads it at opening or when asked.
    Card().SetDriverVersion((GetParam().minor << 16) | GetParam().build);
    DevicePCI& device = OpenDevice(0);
    EXPECT_EQ(device.SupportsAcquisitionMode(GetParam().mode), GetParam().supported);
    uint32_t version = 0;
    EXPECT_EQ(device.GetKernelDriverVersion(version), 20002u);
    EXPECT_EQ(version, (GetParam().minor << 16) | GetParam().build);
}

// The build is compared first and the minor number matters only at build 1041: 1042 passes with
// minor 0, 1040 fails even with minor 99, and at 1041 minor 58 passes where 57 fails. The last row
// shows that a new enough driver does not make mode 1 supported.
INSTANTIATE_TEST_SUITE_P(Builds, PciDriverVersions,
                         ::testing::Values(VersionCase{1041, 58, 0, true},
                                           VersionCase{1041, 57, 0, false},
                                           VersionCase{1042, 0, 0, true},
                                           VersionCase{1040, 99, 0, false},
                                           VersionCase{1060, 60, 1, false}));

TEST_F(PciCardTest, DeviceMemoryAndItemsGoThroughTheDriver) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    // Words with the top bit set, or with all bits set, would show any narrowing or sign change on
    // the way to the card and back.
    const std::vector<uint32_t> written{1, 0xDEADBEEF, 3, 0xFFFFFFFF};
    EXPECT_EQ(device.WriteDeviceMemory(written), 20002u);
    EXPECT_EQ(Card().Memory(4), written);
    std::vector<uint32_t> read(4, 0);
    EXPECT_EQ(device.ReadDeviceMemory(read), 20002u);
    EXPECT_EQ(read, written);

    EXPECT_EQ(device.SetDeviceItem(0x30, 0xA5), 20002u);
    uint8_t item = 0;
    EXPECT_EQ(device.QueryDeviceItem(0x30, item), 20002u);
    EXPECT_EQ(item, 0xA5);
    EXPECT_EQ(device.QueryDeviceItem(0x1000, item), 20017u) << "an item the card does not have";

    // One word more than the card's memory holds. The driver refuses the request, and the caller
    // gets the general request code 20017.
    const std::vector<uint32_t> tooMany(OrvelSim::SimulatedPciCard::kMemoryWords + 1, 0);
    EXPECT_EQ(device.WriteDeviceMemory(tooMany), 20017u);
}

TEST_F(PciCardTest, StatusAnswersPassTheDriversResultAndValueOn) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    uint32_t answer = 0;
    EXPECT_EQ(device.DriverQuery2B0(1234, answer), 20002u);
    EXPECT_EQ(answer, 1234u);

    // An answer carries the driver's result in word 0 and the value in word 1. A result the driver
    // puts in word 0 reaches the caller as it is, even though the request itself completed.
    Card().Faults().SetAnswerWord(Request::kQuery2B4, 0, 20099);
    EXPECT_EQ(device.DriverQuery2B4(5, answer), 20099u) << "word 0 is passed on unchanged";
    Card().Faults().SetAnswerWord(Request::kCall304, 0, 20024);
    EXPECT_EQ(device.DriverCall304(1), 20024u);
    // Here only the value word is replaced, so the result stays 20002 and 0x55 arrives through the
    // output argument.
    Card().Faults().SetAnswerWord(Request::kCameraStatus, 1, 0x55);
    uint32_t status = 0;
    EXPECT_EQ(device.GetCameraStatus(status), 20002u);
    EXPECT_EQ(status, 0x55u);

    // For the setters the success code alone would prove little, so each one is also checked
    // against what the card has stored.
    EXPECT_EQ(device.SetControllerOption(5), 20002u);
    EXPECT_EQ(Card().ControllerOption(), 5u);
    EXPECT_EQ(device.DriverCall2D8(7), 20002u);
    EXPECT_EQ(Card().TriggerMode(), 7u);
    EXPECT_EQ(device.SetPhotonCounting(1, 100, 200), 20002u);
    EXPECT_EQ(Card().PhotonCounting(), (std::array<uint32_t, 3>{1, 100, 200}));
}

// A buffer half can only be 0 or 1. An answer of 2 gives 100, the same code as a failed request,
// while a request the driver does not know gives 20007, so callers can tell a missing feature from
// an error.
TEST_F(PciCardTest, CurrentBufferHalfIsCheckedForItsRange) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    uint32_t half = 9;
    EXPECT_EQ(device.DriverQuery30C(half), 20002u);
    EXPECT_EQ(half, 0u);

    Card().Faults().SetAnswerWord(Request::kCurrentBufferHalf, 1, 2);
    EXPECT_EQ(device.DriverQuery30C(half), 100u);
    Card().Faults().Set(Request::kCurrentBufferHalf, PciRequestFault::Unknown);
    EXPECT_EQ(device.DriverQuery30C(half), 20007u);
    Card().Faults().Set(Request::kCurrentBufferHalf, PciRequestFault::Fails);
    EXPECT_EQ(device.DriverQuery30C(half), 100u);
}

// Each driver request that fails, or does not complete at once, gives the operation's code.
struct FaultCase {
    const char* name;
    // The driver request to be faulted; the operation below has to issue it, or the row would test
    // nothing.
    uint32_t code;
    std::function<uint32_t(DevicePCI&)> operation;
    // The same code is expected whether the request fails or stays pending.
    uint32_t expected;
};

// Pairs driver requests with a short operation that issues each of them. Most give 20017, but some
// have their own code: 20018 for registering a buffer, 303 for mapping and page lists, 100 for
// card registers, 104 and 105 for mailbox reads and writes. A new request belongs here with the
// code its callers see.
std::vector<FaultCase> FaultCases() {
    return {
        {"Start", Request::kStartAcquisition, [](DevicePCI& d) { return d.StartAcquisition(); },
         20017},
        {"Abort", Request::kAbortAcquisition, [](DevicePCI& d) { return d.AbortAcquisition(); },
         20017},
        {"State", Request::kAcquisitionState,
         [](DevicePCI& d) {
             int32_t state = 0;
             return d.GetAcquisitionState(state);
         },
         20017},
        {"Parameters", Request::kAcquisitionParameters,
         [](DevicePCI& d) {
             return d.SetAcquisitionParameters({1, 1, 0, 0, 0, 0, 1, 0});
         },
         20017},
        {"Register", Request::kRegisterBuffer,
         [](DevicePCI& d) {
             // Static, so the address handed to the driver stays valid after the lambda returns.
             static uint32_t buffer[4];
             return d.RegisterUserBuffer(buffer, 4);
         },
         20018},
        {"Map", Request::kMapBuffer,
         [](DevicePCI& d) {
             d.SetEventHandlerArguments(0);
             return d.AllocateAcquisitionBuffer(32, 16);
         },
         303},
        {"PageList", Request::kPageList,
         [](DevicePCI& d) {
             std::array<uint64_t, 4> entries{};
             return d.GetBufferPageList(0, 4096, entries);
         },
         303},
        {"CardRegister", Request::kReadCardRegister,
         [](DevicePCI& d) { return d.PollMailboxReady(1); }, 100},
        {"CardRegisterWrite", Request::kWriteCardRegister,
         [](DevicePCI& d) { return d.PulseMailboxReset(); }, 100},
        {"MailboxRead", Request::kReadMailboxRegister,
         [](DevicePCI& d) {
             uint32_t value = 0;
             return d.PeekMailboxRegister(2, value);
         },
         104},
        {"MailboxWrite", Request::kWriteMailboxRegister,
         [](DevicePCI& d) { return d.WriteMailboxRegister(1, 3); }, 105},
        {"Item", Request::kQueryItem,
         [](DevicePCI& d) {
             uint8_t value = 0;
             return d.QueryDeviceItem(0x45, value);
         },
         20017},
        {"Memory", Request::kReadMemory,
         [](DevicePCI& d) {
             std::array<uint32_t, 2> words{};
             return d.ReadDeviceMemory(words);
         },
         20017},
        {"Version", Request::kDriverVersion,
         [](DevicePCI& d) {
             uint32_t version = 0;
             return d.GetKernelDriverVersion(version);
         },
         20017},
        {"Release", Request::kRelease, [](DevicePCI& d) { return d.ReleaseDevice(); }, 20017},
        {"Reset", Request::kResetDriver, [](DevicePCI& d) { return d.ResetDriverState(); }, 20017},
        {"Arm", Request::kArm, [](DevicePCI& d) { return d.OpenDeviceStep2(0); }, 20017},
        {"CameraStatus", Request::kCameraStatus,
         [](DevicePCI& d) {
             uint32_t status = 0;
             return d.GetCameraStatus(status);
         },
         20017},
        {"Option", Request::kControllerOption,
         [](DevicePCI& d) { return d.SetControllerOption(1); }, 20017},
    };
}

// The device is opened before any fault is set, so the opening itself is not disturbed. All rows
// share this device, so an operation that closed its handle would make the later rows give 20003
// instead of their own code.
TEST_F(PciCardTest, EachFailedDriverRequestGivesItsCode) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    for (const PciRequestFault fault : {PciRequestFault::Fails, PciRequestFault::NoAnswer}) {
        for (const FaultCase& entry : FaultCases()) {
            Card().Faults().Set(entry.code, fault);
            EXPECT_EQ(entry.operation(device), entry.expected)
                << entry.name << (fault == PciRequestFault::Fails ? " failed" : " pending");
            // Cleared after each row, so that exactly one request is faulty at a time and a code
            // cannot come from an earlier row's fault.
            Card().Faults().Set(entry.code, PciRequestFault::None);
        }
    }
}

TEST_F(PciCardTest, AFailingCardFailsEveryRequest) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    // One switch on the head fails the driver requests together, with no fault set for a single
    // code. The table must still give the same codes.
    Head().Faults().driverRequestFails = true;
    for (const FaultCase& entry : FaultCases()) {
        EXPECT_EQ(entry.operation(device), entry.expected) << entry.name;
    }
    Head().Faults().driverRequestFails = false;
}

TEST_F(PciCardTest, AFailedIdentificationLeavesTheVersionWordsUnknown) {
    Attach({0});
    // Set before the first opening step and left in place, so the identification fails in
    // whichever step asks for it.
    Card().Faults().Set(Request::kIdentification, PciRequestFault::Fails);
    DevicePCI& device = MakeDevice(0);
    ASSERT_EQ(device.OpenDriverHandle(), 20002u);
    EXPECT_EQ(device.OpenDeviceStep2(0), 20002u) << "the opening does not fail for it";
    // 0xFFFF in all four words marks the version as unknown; a card's real words are not mixed
    // with it.
    EXPECT_EQ(device.CardVersion(), (std::array<uint32_t, 4>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
}

// The device is made but not opened, so these answers come without a driver handle. The success
// value is not uniform: some operations give 0 and others 20002, and callers depend on the one
// they get.
TEST_F(PciCardTest, OperationsOfOtherTransportsAnswerFixedValues) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    int32_t productId = 0;
    EXPECT_EQ(device.GetProductID(productId), 0u);
    EXPECT_EQ(productId, -1);
    uint8_t flags = 0;
    EXPECT_EQ(device.ReadHeadFlags(flags), 0u);
    EXPECT_EQ(flags, 6);
    uint32_t status = 0;
    EXPECT_EQ(device.GetLastDeviceStatus(status), 20002u);
    EXPECT_EQ(status, 20002u);
    EXPECT_TRUE(device.IsDeviceReady());
    EXPECT_FALSE(device.GetPipes());
    EXPECT_TRUE(device.SetStatusFlag(true));
    // The size argument comes back as the result and the null data pointer is accepted, since
    // nothing is loaded.
    EXPECT_EQ(device.LoadPatternData(nullptr, 77), 77u);
    EXPECT_EQ(device.I2CWrite(0x70, 1, 2), 20002u);
    EXPECT_EQ(device.SetMetaData(1), 0u);
    EXPECT_EQ(device.ReservedNotSupported1(0, 0), 20007u);
    // Unlike the fixed answers above, this one reports the missing handle, as CheckOpenA does on a
    // closed device.
    EXPECT_EQ(device.CheckOpenB(0, 0), 20003u);
}

}  // namespace
