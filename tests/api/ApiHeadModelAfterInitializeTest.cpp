// GetHeadModel after a real Initialize of every camera the simulator ships, its detector.ini
// naming the head: the head name of the settings, which the acquisition set-up Initialize runs
// leaves alone, so the answer is never empty and is what spooled files name in their headers.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "api/CameraSystems.h"
#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"

namespace OrvelTest {
namespace {

// One test parameter: a description file, named relative to ShippedSystems(), and the camera to
// take from it. The index counts from 0.
struct ShippedHead {
    const char* file;
    std::size_t camera;  // index among the file's cameras
};

// GoogleTest prints a parameter through this operator, so a failure names the file and camera
// instead of raw bytes. It has to stay in ShippedHead's namespace to be found.
std::ostream& operator<<(std::ostream& out, const ShippedHead& shipped) {
    return out << shipped.file << " camera " << shipped.camera;
}

// The file is read afresh on each call. An index past the file's last camera makes at() throw, so
// a wrong table entry fails its test instead of reading out of bounds.
OrvelSim::CameraDescription DescriptionOf(const ShippedHead& shipped) {
    return OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / shipped.file)
        .cameras.at(shipped.camera);
}

// The buffer starts with a marker text, so a call that succeeds without writing a name still fails
// the comparison with the head model.
std::string HeadModel() {
    char name[260] = "untouched";
    EXPECT_EQ(GetHeadModel(name), kSuccess);
    return name;
}

// Initialize over a detector.ini whose System/Head names the description's head model.
template <class Fixture>
void InitializeNamingTheHead(Fixture& fixture, const OrvelSim::CameraDescription& camera) {
    const std::string& head = camera.headModel;
    // The Head value and the section title must be the same text: a head model X gives Head=X
    // followed by a section [X] holding the register size.
    fixture.WriteIni("[System]\nOperation=4\nHead=" + head + "\n[" + head +
                     "]\nEMCCDRegisterSize=536\n");
    // The working directory is changed only until this function returns, which covers the
    // Initialize call.
    const ScopedWorkingDirectory directory(fixture.Directory());
    ASSERT_EQ(Initialize(fixture.Directory().string().c_str()), kSuccess);
}

// The using declarations make both members public, because InitializeNamingTheHead is a free
// function template and could not call them if they were protected.
class ApiPciHeadModelTest : public InitializedPciCameraTest,
                            public ::testing::WithParamInterface<ShippedHead> {
public:
    using InitializedPciCameraTest::Directory;
    using InitializedPciCameraTest::WriteIni;

protected:
    OrvelSim::CameraDescription Camera() const override { return DescriptionOf(GetParam()); }
};

class ApiUsbHeadModelTest : public InitializedUsbCameraTest,
                            public ::testing::WithParamInterface<ShippedHead> {
public:
    using InitializedUsbCameraTest::Directory;
    using InitializedUsbCameraTest::WriteIni;
};

TEST_P(ApiPciHeadModelTest, NamesTheHeadAfterInitialize) {
    const OrvelSim::CameraDescription camera = DescriptionOf(GetParam());
    InitializeNamingTheHead(*this, camera);
    EXPECT_EQ(HeadModel(), camera.headModel);
}

// Unlike the PCI test, which supplies its camera by overriding Camera(), this one attaches it in
// the body. Attaching comes before enumerating, and both before Initialize, so that the camera is
// there to be found.
TEST_P(ApiUsbHeadModelTest, NamesTheHeadAfterInitialize) {
    const OrvelSim::CameraDescription camera = DescriptionOf(GetParam());
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    AttachCamera(camera, options);
    EnumerateCameraSystems();
    InitializeNamingTheHead(*this, camera);
    EXPECT_EQ(HeadModel(), camera.headModel);
}

// two-cameras.ini is split between the lists: its camera 1 is tested here and its camera 0 with
// the USB heads.
INSTANTIATE_TEST_SUITE_P(
    Shipped, ApiPciHeadModelTest,
    ::testing::Values(ShippedHead{"default.ini", 0}, ShippedHead{"pci-795.ini", 0},
                      ShippedHead{"pci-795-fast-clock.ini", 0}, ShippedHead{"pci-cooled.ini", 0},
                      ShippedHead{"pci-cooling-floor.ini", 0},
                      ShippedHead{"pci-intensified.ini", 0}, ShippedHead{"pci-no-leds.ini", 0},
                      ShippedHead{"pci-no-leds-weak-charge.ini", 0},
                      ShippedHead{"pci-srn285.ini", 0}, ShippedHead{"stray-light.ini", 0},
                      ShippedHead{"two-cameras.ini", 1}));

INSTANTIATE_TEST_SUITE_P(
    Shipped, ApiUsbHeadModelTest,
    ::testing::Values(ShippedHead{"usb-emccd.ini", 0}, ShippedHead{"two-cameras.ini", 0},
                      ShippedHead{"usb-intensified.ini", 0}, ShippedHead{"usb-intensified.ini", 1},
                      ShippedHead{"usb-kolm-xl.ini", 0}, ShippedHead{"usb-tirel.ini", 0},
                      ShippedHead{"usb-two-channel.ini", 0}, ShippedHead{"usb-type21-1l.ini", 0},
                      ShippedHead{"usb-type21-88.ini", 0}, ShippedHead{"usb-vexa-ultra.ini", 0},
                      ShippedHead{"usb-vexa-ultra-stored-pattern.ini", 0}));

}  // namespace
}  // namespace OrvelTest
