// The delay-generator control object each camera gets from Initialize, over the cameras of
// sim/systems/usb-intensified.ini and the default PCI camera: the USB intensified camera's, the
// VEZ Arar board's (board revision D) or none (C), the classic head's by its operation code; and
// ShutDown emptying the entry. A VEZ Arar gate time reaches the board at the next preparation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/AcquisitionPreparation.h"
#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "ddg/DDGLiteControlInterface.h"
#include "ddg/ICCDClassicDDGControlInterface.h"
#include "ddg/USBQuellDDGControlInterface.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

OrvelSim::CameraDescription IntensifiedCamera(std::size_t index, const char* headboard = "D") {
    OrvelSim::CameraDescription camera =
        OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / "usb-intensified.ini")
            .cameras.at(index);
    for (OrvelSim::HeadStructureEntry& entry : camera.structure) {
        if (entry.key == "Headboard") {
            entry.value = headboard;
        }
    }
    return camera;
}

class DDGControlUsbInitTest : public ApiUsbTest {
protected:
    void SetUp() override {
        ApiUsbTest::SetUp();
        WriteIni("[System]\nOperation=4\n");
    }
    void TearDown() override {
        TearDownSlots();
        ApiUsbTest::TearDown();
    }
    uint32_t Start(const OrvelSim::CameraDescription& camera) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        EnumerateCameraSystems();
        return Initialize(Directory().string().c_str());
    }
    IDDGControlInterface* Entry() { return gSlotDDGControl[0].get(); }
    // Register writes to the VEZ Arar board; a one-byte write is the pointer of a read that a
    // status poll may make at any time, so it is left out.
    std::vector<std::vector<uint8_t>> BoardWrites() {
        std::vector<std::vector<uint8_t>> board;
        for (const std::vector<uint8_t>& write : WritesTo(Traffic(), 112)) {
            if (write.size() >= 2 && write[0] >= 169 && write[0] <= 184) {
                board.push_back(write);
            }
        }
        return board;
    }
};

TEST_F(DDGControlUsbInitTest, UsbIntensifiedCameraGetsItsOwnObjectUntilShutDown) {
    ASSERT_EQ(Start(IntensifiedCamera(0)), kSuccess);
    auto* control = dynamic_cast<TUSBQuellDDGControlInterface*>(Entry());
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->SetGateTime(12'345, 678'901), kSuccess);
    EXPECT_EQ(gSlotAcqData[0]->mDDGSettings.GetGate().GetTimes().delay.Get(), 12'340);
    EXPECT_EQ(gSlotAcqData[0]->mDDGSettings.GetGate().GetTimes().width.Get(), 678'900);
    EXPECT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(Entry(), nullptr);
}

TEST_F(DDGControlUsbInitTest, BoardRevisionDCarriesTheVezArarAndCNone) {
    ASSERT_EQ(Start(IntensifiedCamera(1, "D")), kSuccess);
    EXPECT_NE(dynamic_cast<TDDGLiteControlInterface*>(Entry()), nullptr);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(Entry(), nullptr);

    ASSERT_EQ(Start(IntensifiedCamera(1, "C")), kSuccess);
    EXPECT_EQ(Entry(), nullptr);
    EXPECT_EQ(gSlotMicro[0]->SetDDGLiteControlByte(2, 0x5A), 20991u);
    EXPECT_TRUE(WritesTo(Traffic(), 112).empty() ||
                WritesTo(Traffic(), 112).back() != (std::vector<uint8_t>{180, 0x5A}));
}

// A gate time set through the object is only stored; the next preparation writes the board's
// whole register set, the counts included.
TEST_F(DDGControlUsbInitTest, VezArarGateTimeReachesTheBoardAtTheNextPreparation) {
    ASSERT_EQ(Start(IntensifiedCamera(1, "D")), kSuccess);
    IDDGControlInterface* control = Entry();
    ASSERT_NE(control, nullptr);
    gSlotSettingsChanged[0].store(0);
    Head().Bus().Log().Clear();
    ASSERT_EQ(control->SetGateTime(1'000'000, 50'000), kSuccess);
    EXPECT_EQ(BoardWrites(), (std::vector<std::vector<uint8_t>>{{169, 0}, {170, 1}, {169, 1}}));
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    Head().Bus().Log().Clear();

    PrepareAcquisition();
    const std::vector<std::vector<uint8_t>> board = BoardWrites();
    ASSERT_EQ(board.size(), 20u);
    EXPECT_EQ(board.front(), (std::vector<uint8_t>{169, 0}));
    EXPECT_EQ(board[4], (std::vector<uint8_t>{171, 37, 0, 0, 0}));
    EXPECT_EQ(board[5], (std::vector<uint8_t>{172, 2, 0, 0, 0}));
    EXPECT_EQ(board[7], (std::vector<uint8_t>{174, 1, 0, 0, 0}));
    EXPECT_EQ(board[8], (std::vector<uint8_t>{170, 1}));
    EXPECT_EQ(board.back(), (std::vector<uint8_t>{169, 1}));
    const OrvelSim::VezArarBoard::State programmed = Head().VezArar()->Programmed();
    EXPECT_EQ(programmed.channels[0].initialDelay, 37u);
    EXPECT_EQ(programmed.channels[0].pulseWidth, 2u);
    EXPECT_EQ(programmed.channels[0].pulsesPerExposure, 1u);
}

// default.ini's head behind a classic card, which describes no head of its own: it is a classic
// intensified head when detector.ini gives operation 5.
class DDGControlPciInitTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OnClassicCard(ShippedCamera("default.ini"));
    }
    void TearDown() override {
        TearDownSlots();
        ApiPciTest::TearDown();
    }
    uint32_t Start(const char* ini) {
        WriteIni(ini);
        return Initialize(Directory().string().c_str());
    }
};

TEST_F(DDGControlPciInitTest, OperationFiveGetsTheClassicObjectAndAnotherInitializeReplacesIt) {
    ASSERT_EQ(Start("[System]\nOperation=5\n"), kSuccess);
    EXPECT_NE(dynamic_cast<TICCDClassicDDGControlInterface*>(gSlotDDGControl[0].get()), nullptr);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(gSlotDDGControl[0], nullptr);

    ASSERT_EQ(Start("[System]\nOperation=4\n"), kSuccess);
    EXPECT_EQ(gSlotDDGControl[0], nullptr) << "no rule matches any more";
    ASSERT_EQ(ShutDown(), kSuccess);
}

}  // namespace
}  // namespace OrvelTest
