// Camera start-up and shut-down over a simulated camera: the registry claim of a system, the
// device-only initialisation and ShutDown through the C API, and the program, FPGA image, model
// and clock Initialize gives PCI controller cards.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystemSelection.h"
#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"
#include "head/CoffImage.h"
#include "sim/head/HeadRecords.h"
#include "support/ProcessResources.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"
#include "support/WaitUntil.h"
#include "util/SystemsInUseBlock.h"

namespace OrvelTest {
namespace {

// Views the shared block afresh on each call, so comparing the text before and after an API call
// shows what that call changed.
std::string RegistryText() {
    return TSystemsInUseBlock(GetSystemsInUseBlock()).GetText();
}

// For process 1234, kind P and index 0 this gives "1234: P: 0" and a CR LF. The line end belongs
// to the text, so an equality check against the whole registry also rules out a second line.
std::string MyLine(char kind, int index) {
    return std::to_string(::getpid()) + ": " + kind + ": " + std::to_string(index) + "\r\n";
}

// The messages of every record (any severity) written under `function`.
std::vector<std::string> AllRecordsOf(const ApiLogFixture& log, const std::string& function) {
    std::vector<std::string> messages;
    // The opening bracket and the @ pin the name at both ends: a tag for ShutDown cannot match a
    // longer name that only begins or ends with it.
    const std::string tag = "[" + function + "@";
    for (const std::string& line : log.LogLines()) {
        const std::size_t at = line.find(tag);
        if (at != std::string::npos) {
            // The search starts at the tag, so an earlier bracket in the line does no harm. The
            // message begins two characters on, past the bracket and the blank. A line without
            // that mark still adds an empty string, which keeps the number of records right.
            const std::size_t end = line.find("] ", at);
            messages.push_back(end == std::string::npos ? "" : line.substr(end + 2));
        }
    }
    return messages;
}

// Matches a whole message, not a part of one, so the text must have the exact blanks of the log
// format.
bool Contains(const std::vector<std::string>& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// The default system's PCI camera (with its head structure) behind the API's tables, which
// start empty: the tests build the slot through the C API.
class CameraStartUpPciTest : public ApiPciTest {
public:
    using ApiPciTest::Head;
    using ApiPciTest::Traffic;
    using ApiPciTest::WriteIni;
    // Public because ExpectShutDownZeroesThePhotonCountingDAC is a free function and reaches the
    // fixture from outside the class.
    std::string Folder() const { return Directory().string(); }

protected:
    // The classic-card fixture below calls this version and changes only the card.
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }
    // Several tests end with a slot still open, so the slots are emptied here, before the base
    // fixture takes down what they were built on.
    void TearDown() override {
        TearDownSlots();
        ApiPciTest::TearDown();
    }
    // Initialize over an EMCCD head's detector.ini, as an application brings the camera up.
    void InitializeCamera() {
        // The file has to be in place before Initialize is given its folder. A failed assertion
        // here leaves only this helper; the calling test carries on.
        WriteIni(kEmccdDetectorIni);
        ASSERT_EQ(Initialize(Folder().c_str()), kSuccess);
    }
};

TEST_F(CameraStartUpPciTest, SystemSelectionClaimsAFreeSystemOnceForThisProcess) {
    // Starts as true so that the false expected below can only have been written by the call.
    bool owner = true;
    ASSERT_EQ(SetCurrentSystemIndex(0, &owner), kSuccess);
    EXPECT_FALSE(owner);
    EXPECT_EQ(RegistryText(), MyLine('P', 0));

    // Claiming a system this process already holds succeeds as well; only the flag tells the two
    // cases apart, false for a new claim and true for a repeated one.
    ASSERT_EQ(SetCurrentSystemIndex(0, &owner), kSuccess);
    EXPECT_TRUE(owner);
    EXPECT_EQ(RegistryText(), MyLine('P', 0)) << "no second line";

    // The flag is optional: with a null pointer the call still succeeds. The log check that
    // follows searches the records of all the calls in this test.
    EXPECT_EQ(SetCurrentSystemIndex(0, nullptr), kSuccess);
    EXPECT_TRUE(Contains(Log().RecordsOf("SetCurrentSystemIndex"),
                         "Result: ui ret[ 20002 ]  iAmOwner[ 0 ]"));
}

TEST_F(CameraStartUpPciTest, SystemOfAnotherProcessIsRefusedAndTheSlotStays) {
    // Kept by hand: a current slot an earlier selection left (no camera stands behind slot 3).
    gCurrentSlot.store(3);
    // The test runner that started this process is running: its line holds the system.
    const std::string other = std::to_string(::getppid()) + ": P: 0\r\n";
    // Plants the foreign claim directly in the block. Text and line count are set by separate
    // calls, so both are needed for a consistent one-line registry.
    TSystemsInUseBlock block(GetSystemsInUseBlock());
    ASSERT_TRUE(block.SetText(other));
    block.SetLineCount(1);
    bool owner = true;
    // A refusal must change nothing but the flag: the slot stays 3 and the other process keeps its
    // line. An index without a slot gets a different code, 20066, so callers can tell "taken" from
    // "does not exist".
    EXPECT_EQ(SetCurrentSystemIndex(0, &owner), 20992u);
    EXPECT_FALSE(owner);
    EXPECT_EQ(gCurrentSlot.load(), 3);
    EXPECT_EQ(RegistryText(), other);
    EXPECT_EQ(SetCurrentSystemIndex(8, &owner), 20066u) << "no slot for that system";
}

TEST_F(CameraStartUpPciTest, DeviceOnlyInitialisationOpensTheCameraInState2) {
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::deviceOnly);
    ASSERT_NE(gSlotMicro[0], nullptr);
    ASSERT_NE(gSlotAcqData[0], nullptr);
    EXPECT_NE(gSlotCriticalSection[0], nullptr);
    EXPECT_TRUE(gSlotMicro[0]->IsDeviceOpen());
    // Compares addresses: the camera object must point at the very map the slot holds, not at a
    // copy.
    EXPECT_EQ(gSlotMicro[0]->GetPreAmpGainMap(), gSlotPreAmpGainMap[0].get());
    EXPECT_NE(gSlotAcqData[0]->GetCountConvert(), nullptr);
    EXPECT_NE(gSlotAcqData[0]->GetPhotonCounting(), nullptr);
    EXPECT_EQ(std::string(gSlotAcqData[0]->mIniFileName), IniPath());
    EXPECT_TRUE(Log().HasParamsAndResult("InitializeDevice"));

    // Again in state 2: the same objects, filled again.
    const Micro* const micro = gSlotMicro[0].get();
    // The raw addresses are kept only for comparison. If the second call replaced an object
    // instead of refilling it, the address check below would show it.
    const TAcqData* const settings = gSlotAcqData[0].get();
    const auto* const lock = gSlotCriticalSection[0].get();
    EXPECT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    EXPECT_EQ(gSlotMicro[0].get(), micro);
    EXPECT_EQ(gSlotAcqData[0].get(), settings);
    EXPECT_EQ(gSlotCriticalSection[0].get(), lock) << "the slot's lock is made once";
}

TEST_F(CameraStartUpPciTest, InitialisedSlotIsLeftAloneWithoutAResultRecord) {
    InitializeCamera();
    // Counted first because bringing the camera up may already have written records under this
    // name; the check below is on the one record added.
    const std::size_t results = Log().RecordsOf("InitializeDevice").size();
    // A null folder is fine here because an initialised slot is left as it is. The parameter
    // record shows it as an empty string, and no result record follows, so the count rises by one
    // and not by two.
    EXPECT_EQ(InitializeDevice(nullptr), kSuccess);
    const std::vector<std::string> records = Log().RecordsOf("InitializeDevice");
    ASSERT_EQ(records.size(), results + 1);
    EXPECT_EQ(records.back(), "Params: dir[  ]");
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_EQ(ShutDown(), kSuccess);
}

TEST_F(CameraStartUpPciTest, IniLogSeverityIsTakenOnlyWhenAboveZero) {
    // Zero leaves the severity at debug, while 3 below changes it to warning. The second
    // InitializeDevice takes up the rewritten file because the slot is only in the device-only
    // state; a fully initialised slot would be left alone.
    WriteIni("[System]\nplogSeverity=0\n");
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    EXPECT_EQ(OrvelLog::GetMaxSeverity(), OrvelLog::Severity::debug);
    WriteIni("[System]\nplogSeverity=3\n");
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    EXPECT_EQ(OrvelLog::GetMaxSeverity(), OrvelLog::Severity::warning);
}

TEST_F(CameraStartUpPciTest, ShutDownOfAnEmptySlotWritesThreeRecords) {
    EXPECT_EQ(ShutDown(), 20075u);
    const std::vector<std::string> records = AllRecordsOf(Log(), "ShutDown");
    // The whole list is compared, so any clean-up step logged for an empty slot would fail the
    // test, as would a change of order.
    EXPECT_EQ(records, (std::vector<std::string>{"ShutDown: 0", "PCICardNum[ 0 ]",
                                                 "Result: ui ret[ 20075 ]"}));
    // The semaphore was given back.
    OrvelUtility::TOrvelSemaphore semaphore(kInitialisationSemaphoreName);
    // A wait of zero gets the semaphore only if ShutDown has released it. It is released again at
    // once so that later calls are not blocked by this test.
    EXPECT_TRUE(semaphore.Wait(0));
    semaphore.Release();
}

TEST_F(CameraStartUpPciTest, ShutDownEmptiesTheSlotAndItsRegistryLine) {
    // The claim comes first because InitializeDevice is not what this test relies on for the
    // registry line; without a line there would be nothing for ShutDown to remove.
    ASSERT_EQ(SetCurrentSystemIndex(0, nullptr), kSuccess);
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    ASSERT_EQ(RegistryText(), MyLine('P', 0));

    EXPECT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
    EXPECT_EQ(gSlotMicro[0], nullptr);
    EXPECT_EQ(gSlotAcqData[0], nullptr);
    EXPECT_EQ(gSlotPreAmpGainMap[0], nullptr);
    EXPECT_EQ(gSlotCriticalSection[0], nullptr);
    EXPECT_EQ(RegistryText(), "");
    EXPECT_EQ(Driver().OpenHandles(), 0u);
    const std::vector<std::string> records = AllRecordsOf(Log(), "ShutDown");
    // The order is part of the check: the temperature threads end before the critical section is
    // entered, the camera object goes while it is held, and the section is deleted only after it
    // has been left.
    const std::vector<std::string> expected{"ShutDown: 0",
                                            "PCICardNum[ 0 ]",
                                            "Clearing events...",
                                            "Switching off cooler...",
                                            "Terminating temperature threads...",
                                            "Entering critical section...",
                                            "Aborting any acquisitions...",
                                            "Destroying micro...",
                                            "Left critical section - deleting...",
                                            "Critical section deleted! Freeing memory...",
                                            "Result: ui ret[ 20002 ]"};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(ShutDown(), 20075u) << "a second shut-down finds the slot empty";
}

// The cooler has reached its target (the monitor's band) when the program shuts down.
TEST_F(CameraStartUpPciTest, CoolerModeOneKeepsTheCoolerRunning) {
    InitializeCamera();
    // The mode is set before the cooler is switched on and is what ShutDown later goes by: with 1
    // it logs that the cooler stays on and skips the switching-off step.
    ASSERT_EQ(SetCoolerMode(1), kSuccess);
    ASSERT_EQ(SetTemperature(-20), kSuccess);
    ASSERT_EQ(CoolerON(), kSuccess);
    // Either status ends the wait, and any other keeps it polling. The reading itself is not used.
    ASSERT_TRUE(WaitUntil([] {
        float reading = 0.0f;
        const unsigned int status = GetTemperatureF(&reading);
        return status == 20035u || status == 20036u;
    }));
    EXPECT_EQ(ShutDown(), kSuccess);
    const std::vector<std::string> records = AllRecordsOf(Log(), "ShutDown");
    EXPECT_TRUE(Contains(records, "Cooler not switched off!"));
    EXPECT_FALSE(Contains(records, "Switching off cooler..."));
    // The flag is cleared even though the cooler runs on, so the next start-up does not inherit a
    // reached target.
    EXPECT_EQ(gSlotTemperatureState[0].TargetReached, 0);
}

// A photon-counting head opened by InitializeDevice over `ini`, of the EMCCD family or not
// (`emccdFamily`): ShutDown first zeroes the DAC channel of its family (`channel`).
void ExpectShutDownZeroesThePhotonCountingDAC(CameraStartUpPciTest& test, const char* ini,
                                              uint8_t emccdFamily, uint8_t channel) {
    test.WriteIni(ini);
    ASSERT_EQ(InitializeDevice(test.Folder().c_str()), kSuccess);
    // These two assertions check the preconditions: the head must count photons, and its family
    // decides which channel is expected.
    ASSERT_EQ(gSlotAcqData[0]->PhotonCountingCCD, 1);
    ASSERT_EQ(gSlotAcqData[0]->bVexa, emccdFamily);
    // Start-up also uses the bus. Clearing the log here makes the first write found below one that
    // ShutDown made.
    test.Head().Bus().Log().Clear();
    EXPECT_EQ(ShutDown(), kSuccess);
    const auto writes = WritesTo(test.Traffic(), 12);
    ASSERT_FALSE(writes.empty());
    // Only the first write is compared, since later ones are not this test's concern. An EMCCD
    // head gives 12, 0x20, 0x00 and a classic one 3, 0x20, 0x00. The 12 given to WritesTo is the
    // same for both families and is not the channel.
    EXPECT_EQ(writes.front(), (std::vector<uint8_t>{channel, 0x20, 0x00}));
}

// An EMCCD card makes the head one of the EMCCD family, photon counting.
TEST_F(CameraStartUpPciTest, ShutDownZeroesThePhotonCountingDAC) {
    ExpectShutDownZeroesThePhotonCountingDAC(*this, kEmccdDetectorIni, 1, 12);
}

// On a classic card the head is of the classic family; its head section makes it photon counting.
class CameraStartUpClassicPciTest : public CameraStartUpPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OnClassicCard(CameraStartUpPciTest::Camera());
    }
};

TEST_F(CameraStartUpClassicPciTest, ShutDownZeroesThePhotonCountingDAC) {
    // Head=H1 names the section that is read for the head, so PhotonCountingCCD has to stand under
    // H1 and not under System.
    ExpectShutDownZeroesThePhotonCountingDAC(
        *this, "[System]\nHead=H1\n[H1]\nPhotonCountingCCD=1\n", 0, 3);
}

TEST_F(CameraStartUpPciTest, StartUpAndShutDownRoundsLeaveNothingBehind) {
    // One round first: the process-wide objects made on first use are not leaks.
    ASSERT_EQ(SetCurrentSystemIndex(0, nullptr), kSuccess);
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    ASSERT_EQ(ShutDown(), kSuccess);
    const OrvelTest::ProcessResources before = OrvelTest::CurrentProcessResources();
    // Twenty rounds turn even one item left behind per round into a difference of twenty against
    // the snapshot.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(SetCurrentSystemIndex(0, nullptr), kSuccess);
        ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
        ASSERT_EQ(ShutDown(), kSuccess);
    }
    EXPECT_TRUE(OrvelTest::ProcessReturnsTo(before))
        << "now " << OrvelTest::CurrentProcessResources() << ", before " << before;
    EXPECT_EQ(RegistryText(), "");
}

TEST_F(CameraStartUpPciTest, ProcessFrameEntryPointsSucceed) {
    // Closing comes first and opening last, so the test ends with the semaphore in place for
    // whatever runs next in this process.
    EXPECT_EQ(CloseSDKProcess(), kSuccess);
    EXPECT_EQ(GetInitialisationSemaphore(), nullptr);
    EXPECT_EQ(OpenSDKProcess(), kSuccess);
    EXPECT_NE(GetInitialisationSemaphore(), nullptr);
}

// The USB camera of usb-emccd.ini on the fixture's bus.
class CameraStartUpUsbTest : public ApiUsbTest {
protected:
    // Same order as in the PCI fixture: slots first, then the simulated bus.
    void TearDown() override {
        TearDownSlots();
        ApiUsbTest::TearDown();
    }
    std::string Folder() const { return Directory().string(); }
};

TEST_F(CameraStartUpUsbTest, UsbCameraOpensAsAUsbCamera) {
    // The camera must be attached before the systems are enumerated, or index 0 would not be the
    // USB camera.
    AttachProgrammedCamera(12);
    EnumerateCameraSystems();
    ASSERT_EQ(SetCurrentSystemIndex(0, nullptr), kSuccess);
    EXPECT_NE(RegistryText().find(": U: "), std::string::npos) << "USB systems come first";
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::deviceOnly);
    ASSERT_NE(gSlotMicro[0], nullptr);
    EXPECT_TRUE(gSlotMicro[0]->IsUSB());
    EXPECT_EQ(gSlotAcqData[0]->mbUSBActive, 1);
    EXPECT_EQ(gSlotAcqData[0]->readout_mode, 4);
    EXPECT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
    EXPECT_EQ(RegistryText(), "") << "the line goes with its kind letter U";
}

TEST_F(CameraStartUpUsbTest, FullSpeedLinkIsRefusedInState2) {
    OrvelSim::UsbCameraOptions options;
    // A packet size of 64 bytes is what marks the link as full speed; high-speed USB uses 512 for
    // bulk transfers.
    options.maxPacketSize = 64;
    options.programmed = true;
    AttachCamera(MicroUsbCamera(), options);
    EnumerateCameraSystems();
    // Unlike a failed Initialize, which empties the slot, this failure leaves it in the
    // device-only state. The caller therefore still has to call ShutDown, and that succeeds.
    EXPECT_EQ(InitializeDevice(Folder().c_str()), 20089u);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::deviceOnly);
    EXPECT_FALSE(Log().HasParamsAndResult("InitializeDevice"));
    EXPECT_EQ(ShutDown(), kSuccess);
}

TEST_F(CameraStartUpUsbTest, DemoModeWithoutProductIdSetsNoModel) {
    // No camera is attached in this test; demo mode alone lets the initialisation succeed. With
    // product ID 0 the USB flag stays 0 and the model name is empty.
    WriteIni("[System]\nDemoMode=1\nProductID=0\n");
    ASSERT_EQ(InitializeDevice(Folder().c_str()), kSuccess);
    EXPECT_EQ(gSlotAcqData[0]->mbUSBActive, 0);
    EXPECT_STREQ(gSlotMicro[0]->GetModelName(), "");
}

// The controller card set-up over default.ini's camera on a PCI card whose type, configuration
// byte and head hardware version each case chooses, brought up by Initialize over the case's
// detector.ini.
struct ControllerCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // The test treats any value but 0 as a card with the high-speed option.
    uint32_t cardType;
    // On cards of type 0, 64 goes with the EMCCD files, 0 and 66 with the classic ones.
    uint8_t configuration;  // item 69
    // In the table 38 goes with a timing shift of 1 and 1 with a shift of 0, whatever the card
    // type.
    uint16_t hardwareWord;  // second field of head command 2
    const char* ini;
    const char* program;  // loaded unless the card has the high-speed option
    // Like the program, compared only for cards of type 0; in the high-speed rows it has no effect
    // on the outcome.
    const char* fpga;
    const char* model;
    int32_t clock;
    int32_t timingShift;
    // Defaults to success, so only a row that expects a failure has to give it. Any other value
    // sends the test down its failure branch.
    uint32_t result = 20002;
};

class ControllerFilesTest : public ShippedCameraTest<ApiPciTest>,
                            public ::testing::WithParamInterface<ControllerCase> {
protected:
    // Changes just three fields of the default camera, so cases differ only in these and in their
    // ini text.
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ShippedCamera("default.ini");
        camera.cardType = GetParam().cardType;
        camera.cardConfiguration = GetParam().configuration;
        camera.hardwareVersion[1] = GetParam().hardwareWord;
        return camera;
    }
    std::string DetectorIni() const override { return GetParam().ini; }

    // The head program's text section reached the head as the first one it was given.
    void ExpectProgramLoaded(const char* name) {
        std::ifstream file(ResourcesFolder() / name, std::ios::binary);
        TCoffImage image;
        image.ReadHeaders(file);
        // Only the size and entry address are compared with the COFF file, not the bytes of the
        // section.
        const auto sections = Head().Commands().Records().programSections;
        ASSERT_FALSE(sections.empty()) << name;
        EXPECT_EQ(sections.front().command, 1u) << name;
        EXPECT_EQ(sections.front().sizeBytes, image.Text().size) << name;
        EXPECT_EQ(sections.front().entryAddress, image.OptionalHeader().entryAddress) << name;
    }
    // The FPGA image the head holds is the shipped file `name`, padded to whole words.
    void ExpectFpgaLoaded(const char* name) {
        std::ifstream file(ResourcesFolder() / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        // Rounds the size up to a multiple of 4 and fills with zeros: 5 bytes become (5 + 3) / 4 *
        // 4 = 8, while 8 stay 8. Without this, a file of odd length would never equal the image in
        // the head.
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        const OrvelSim::HeadRecords records = Head().Commands().Records();
        EXPECT_EQ(records.fpgaLoads, 1u) << name;
        EXPECT_EQ(records.fpgaImage, bytes) << name;
    }
};

TEST_P(ControllerFilesTest, CardGetsItsFilesModelAndClock) {
    const ControllerCase& test = GetParam();
    if (test.result != kSuccess) {
        // A failed start-up shuts the slot down again: only what reached the head remains.
        WriteIni(DetectorIni());
        const ScopedWorkingDirectory directory(Directory());
        EXPECT_EQ(Initialize(Directory().string().c_str()), test.result);
        EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
        // The program is in the head although the start-up failed, because the failure comes
        // later, at the FPGA file; hence no FPGA load is counted.
        ExpectProgramLoaded(test.program);
        EXPECT_EQ(Head().Commands().Records().fpgaLoads, 0u);
        return;
    }
    Micro& micro = InitializeShippedCamera();
    const bool highSpeed = test.cardType != 0;
    // For these cards the check is that nothing was downloaded at all, neither program nor FPGA
    // image.
    if (highSpeed) {
        EXPECT_TRUE(Head().Commands().Records().programSections.empty());
        EXPECT_EQ(Head().Commands().Records().fpgaLoads, 0u);
    } else {
        ExpectProgramLoaded(test.program);
        ExpectFpgaLoaded(test.fpga);
    }
    // Sixteen bytes hold the longest model in the table, KCB-02012, with its terminator. That
    // row's ini gives the controller as KCB-0201234567, so only the first nine characters are
    // expected back.
    char model[16] = {};
    EXPECT_EQ(GetControllerCardModel(model), kSuccess);
    EXPECT_STREQ(model, test.model);
    EXPECT_EQ(Settings().mControllerClock, test.clock);
    EXPECT_EQ(micro.GetTimingShift(), test.timingShift);
}

// Neighbouring rows isolate one input each. HighSpeed and HardwareWord38 differ only in card type,
// which moves the clock from 35000000 to 27000000 and the model from KCB-32 to KCB-31. EMCCDCard
// then changes only the hardware word, from 38 to 1, giving 10000000, KCB-29 and vexa.rbf. With
// configuration 66, the ini's PCIIFPGA.RBF becomes pciifpga_66.rbf, but a FlexFile of another
// name, vexa.rbf, is loaded as given.
INSTANTIATE_TEST_SUITE_P(
    Cards, ControllerFilesTest,
    ::testing::Values(
        ControllerCase{"HighSpeed", 1, 64, 38, "[System]\n", "vexa.cof", "vexa40.rbf", "KCB-32",
                       35000000, 1},
        ControllerCase{"KCB33", 2, 64, 1, "[System]\n", "vexa.cof", "vexa.rbf", "KCB-33", 35000000,
                       0},
        ControllerCase{"HardwareWord38", 0, 64, 38, "[System]\n", "vexa.cof", "vexa40.rbf",
                       "KCB-31", 27000000, 1},
        ControllerCase{"EMCCDCard", 0, 64, 1, "[System]\n", "vexa.cof", "vexa.rbf", "KCB-29",
                       10000000, 0},
        ControllerCase{"ClassicNoHeadKey", 0, 0, 1, "[System]\n", "pcii29k.cof", "pciifpga.rbf",
                       "KCB-019", 1000000, 0},
        ControllerCase{
            "ClassicOn66MHz", 0, 66, 1,
            "[System]\nHead=H1\nController=KCB-0201234567\n[H1]\nFlexFile=PCIIFPGA.RBF\n",
            "pcii29k.cof", "pciifpga_66.rbf", "KCB-02012", 1000000, 0},
        ControllerCase{"ClassicOwnFlexFileOn66MHz", 0, 66, 1,
                       "[System]\nHead=H1\n[H1]\nFlexFile=vexa.rbf\nCodeFile=pcii29k.cof\n",
                       "pcii29k.cof", "vexa.rbf", "KCB-019", 1000000, 0},
        // The load fails; model and clock are set all the same.
        ControllerCase{"ClassicMissingFlexFile", 0, 0, 1,
                       "[System]\nHead=H1\n[H1]\nFlexFile=missing.rbf\n", "pcii29k.cof",
                       "missing.rbf", "KCB-019", 1000000, 0, 20053}),
    [](const ::testing::TestParamInfo<ControllerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace OrvelTest
