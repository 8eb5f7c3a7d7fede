// Every camera of every shipped simulation description keeps the pace GetAcquisitionTimings
// reports: the accumulate and kinetic cycles of accumulations and kinetic series, taken through
// the C API, against the times the simulated camera made their frames on its own clock (full
// frame and a sub-image, read modes 0 and 4, frame transfer off and on, exposures from the
// shortest to 0.1 s, each pair of them once). Camera time, not the wall clock: the scaled clock
// makes the series short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/orvelsdk.h"
#include "sim/head/SimulatedHead.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbCamera.h"
#include "sim/usb/UsbBusPort.h"
#include "support/EmccdDetectorIni.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "support/WaitUntil.h"

namespace {

constexpr double kTolerance = 0.02;
constexpr int kAccumulate = 2;
constexpr int kKineticSeries = 3;
constexpr int kFullVerticalBinning = 0;
constexpr int kImage = 4;
constexpr uint32_t kFrameTransferCapability = 0x10;

// The detector.ini a description's cameras are started with: its own where a folder of its name
// holds one (a classic controller's head takes its geometry and speeds from it), else that of an
// EMCCD head that describes itself.
void WriteDetectorIni(const std::string& description, const std::filesystem::path& folder) {
    const std::filesystem::path own =
        OrvelTest::ShippedSystems() / std::filesystem::path(description).stem() / "detector.ini";
    if (std::filesystem::exists(own)) {
        std::filesystem::copy_file(own, folder / "detector.ini");
    } else {
        std::ofstream(folder / "detector.ini") << OrvelTest::kEmccdDetectorIni;
    }
}

struct Area {
    const char* name;
    int left, right, bottom, top;
};

// One series: its mode, accumulations per image and images.
struct Series {
    int mode;
    int accumulations;
    int images;
};

constexpr Series kSeries[] = {{kAccumulate, 2, 1}, {kKineticSeries, 1, 3}, {kKineticSeries, 2, 2}};
constexpr float kExposures[] = {0.0f, 0.02f, 0.1f};  // 0: the camera's shortest

// The machine of a shipped description: its PCI cameras behind the driver stand-in, its USB
// cameras on a bus with their firmware running, a detector.ini and the process frame.
class ShippedMachine {
public:
    explicit ShippedMachine(const std::string& file)
        : mSystem(OrvelSim::SimulatedSystem::FromFile(OrvelTest::ShippedSystems() / file)),
          mDriver(std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get())),
          mBus(std::make_shared<OrvelSim::SimulatedUsbBus>()) {
        WriteDetectorIni(file, mFolder.Path());
        OrvelSim::KernelDriverPort::Install(mDriver);
        OrvelSim::UsbBusPort::Install(mBus);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        mSystem->AttachUsbCameras(mBus, options);
        OrvelTest::ClearApiSlotTables();
        mFrame = std::make_unique<OrvelTest::ApiLogFixture>();
        EnumerateCameraSystems();
    }
    ~ShippedMachine() {
        mFrame.reset();
        OrvelSim::UsbBusPort::Uninstall();
        OrvelSim::KernelDriverPort::Uninstall();
    }
    ShippedMachine(const ShippedMachine&) = delete;
    ShippedMachine& operator=(const ShippedMachine&) = delete;

    size_t Cameras() const { return mSystem->CameraCount(); }
    std::string Folder() const { return mFolder.Path().string(); }

    // The frame times the camera of serial number `serial` recorded in its last series; a head
    // that reports no serial of the description's is taken by its place (the SDK counts the USB
    // cameras first, then the PCI cards).
    std::vector<double> FrameTimes(uint32_t serial, size_t system) const {
        const auto& usb = mSystem->UsbCameras();
        const size_t cards = mSystem->CamerasOn(OrvelSim::Transport::Pci).size();
        std::optional<size_t> place;
        for (size_t k = 0; k < usb.size() + cards && !place; ++k) {
            const OrvelSim::SimulatedHead& head =
                k < usb.size() ? usb[k]->Head() : mDriver->Card(k - usb.size()).Head();
            if (head.Description().serialNumber == serial) {
                place = k;
            }
        }
        const size_t k = place.value_or(system);
        std::vector<double> times;
        if (k < usb.size()) {
            for (const auto& frame : usb[k]->Acquisition().Frames()) {
                times.push_back(static_cast<double>(frame.microseconds));
            }
        } else if (k - usb.size() < cards) {
            for (const auto& frame : mDriver->Card(k - usb.size()).Frames()) {
                times.push_back(frame.microseconds);
            }
        }
        return times;
    }

private:
    const OrvelTest::TempDirectory mFolder{"orvelpace"};
    const OrvelTest::ScopedTimeScale mTimeScale{1000.0};
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mBus;
    std::unique_ptr<OrvelTest::ApiLogFixture> mFrame;
};

// The mean gap between frames `first` and `last` (0-based) taken `step` apart, microseconds.
double MeanGap(const std::vector<double>& times, size_t first, size_t last, size_t step) {
    return (times[last] - times[first]) / static_cast<double>((last - first) / step);
}

class AcquisitionPaceTest : public ::testing::TestWithParam<std::string> {
protected:
    // Sets up and takes one series; the reported cycles against the camera's are checked.
    void Take(ShippedMachine& machine, size_t system, uint32_t serial, const std::string& what,
              const Series& series, int frameTransfer, int readMode, const Area& area,
              float exposure) {
        const std::string name = what + " mode " + std::to_string(series.mode) + " x" +
                                 std::to_string(series.accumulations) + " ft " +
                                 std::to_string(frameTransfer) + " read " +
                                 std::to_string(readMode) + " " + area.name + " exposure " +
                                 std::to_string(exposure);
        SCOPED_TRACE(name);
        ASSERT_EQ(SetFrameTransferMode(frameTransfer), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(series.mode), kSuccess);
        ASSERT_EQ(SetReadMode(readMode), kSuccess);
        ASSERT_EQ(SetImage(1, 1, area.left, area.right, area.bottom, area.top), kSuccess);
        ASSERT_EQ(SetExposureTime(exposure), kSuccess);
        ASSERT_EQ(SetNumberAccumulations(series.accumulations), kSuccess);
        ASSERT_EQ(SetNumberKinetics(series.images), kSuccess);
        ASSERT_EQ(SetAccumulationCycleTime(0.0f), kSuccess);
        float exposed = 0.0f, accumulateCycle = 0.0f, kineticCycle = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposed, &accumulateCycle, &kineticCycle), kSuccess);
        ASSERT_EQ(StartAcquisition(), kSuccess);
        int status = ORVEL_ACQUIRING;
        ASSERT_TRUE(OrvelTest::WaitUntil(
            [&] { return GetStatus(&status) != kSuccess || status != ORVEL_ACQUIRING; }));
        ASSERT_EQ(status, ORVEL_IDLE);

        // A head that runs until the host stops it may make more.
        std::vector<double> times = machine.FrameTimes(serial, system);
        const size_t frames = static_cast<size_t>(series.accumulations) * series.images;
        ASSERT_GE(times.size(), frames) << "every frame made";
        times.resize(frames);
        std::ostringstream figures;
        if (series.accumulations > 1) {
            const double camera = MeanGap(times, 0, series.accumulations - 1, 1) / 1e6;
            figures << "accumulate cycle " << accumulateCycle << " s, camera " << camera << " s; ";
            EXPECT_LE(std::abs(camera / accumulateCycle - 1.0), kTolerance) << figures.str();
        }
        if (series.images > 1) {
            const double camera =
                MeanGap(times, series.accumulations - 1, frames - 1, series.accumulations) / 1e6;
            figures << "kinetic cycle " << kineticCycle << " s, camera " << camera << " s";
            EXPECT_LE(std::abs(camera / kineticCycle - 1.0), kTolerance) << figures.str();
        }
        std::printf("%s: %s\n", name.c_str(), figures.str().c_str());
    }

    void TakeAll(ShippedMachine& machine, size_t system) {
        int handle = 0;
        ASSERT_EQ(GetCameraHandle(static_cast<int>(system), &handle), kSuccess);
        ASSERT_EQ(SetCurrentCamera(handle), kSuccess);
        ASSERT_EQ(Initialize(machine.Folder().c_str()), kSuccess);
        CapabilitiesRecord caps{};
        caps.Size = sizeof caps;
        int width = 0, height = 0;
        ASSERT_EQ(GetCapabilities(&caps), kSuccess);
        ASSERT_EQ(GetDetector(&width, &height), kSuccess);
        int serial = 0;
        ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
        const Area full{"full frame", 1, width, 1, height};
        const Area sub{"sub-image", width / 4 + 1, width / 2, height / 4 + 1, height / 2};
        const std::string what = "camera " + std::to_string(system);
        // The set-ups: full vertical binning (the image area does not apply to it), the whole
        // image and a sub-image.
        const struct {
            int readMode;
            const Area& area;
        } setUps[] = {{kFullVerticalBinning, full}, {kImage, full}, {kImage, sub}};
        for (int frameTransfer = 0; frameTransfer < 2; ++frameTransfer) {
            if (frameTransfer == 1 && (caps.AcqModes & kFrameTransferCapability) == 0) {
                continue;
            }
            // Every set-up, every exposure and every kind of series, and each pair of them once:
            // the reported cycles add the exposure, the set-up's readout and the series' own
            // structure, so a term or a pair of terms the SDK gets wrong shows in some series.
            // Set-up u takes exposure (u + s) mod 3 in series s (a Latin square).
            for (std::size_t u = 0; u < std::size(setUps); ++u) {
                for (std::size_t s = 0; s < std::size(kSeries); ++s) {
                    const float exposure = kExposures[(u + s) % std::size(kExposures)];
                    Take(machine, system, static_cast<uint32_t>(serial), what, kSeries[s],
                         frameTransfer, setUps[u].readMode, setUps[u].area, exposure);
                }
            }
        }
        SetFrameTransferMode(0);
        EXPECT_EQ(ShutDown(), kSuccess);
    }
};

TEST_P(AcquisitionPaceTest, EveryCameraKeepsTheReportedCycles) {
    ShippedMachine machine(GetParam());
    ASSERT_GE(machine.Cameras(), 1u);
    for (size_t system = 0; system < machine.Cameras(); ++system) {
        TakeAll(machine, system);
    }
}

// Every shipped description.
std::vector<std::string> ShippedDescriptions() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(OrvelTest::ShippedSystems())) {
        if (entry.path().extension() == ".ini") {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(ShippedSystems, AcquisitionPaceTest,
                         ::testing::ValuesIn(ShippedDescriptions()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
