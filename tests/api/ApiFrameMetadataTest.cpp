// Frame metadata, the camera's status reports, its exposure event counts and the frame times
// through the C API over simulated cameras: the USB Vexa Ultra (metadata and both reports), the
// USB EMCCD camera (neither) and the default PCI camera.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/LoadedHeadFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

using OrvelTest::WaitUntil;

using OrvelSim::I2CTransfer;

constexpr uint8_t kEventCountRequest = 200;
constexpr uint8_t kDecodeCommandRequest = 0xC6;
constexpr uint64_t kUntouched = 0xDEADBEEF;

I2CTransfer Write(uint8_t address, std::vector<uint8_t> bytes) {
    return I2CTransfer{I2CTransfer::Direction::Write, address, std::move(bytes),
                       OrvelSim::I2CResult::Ack};
}

// The slot looks acquiring to IsAcquiring: state 3 with the device's acquiring word set.
class ScopedAcquiringSlot {
public:
    ScopedAcquiringSlot() {
        gSlotState[0].store(TSlotState::acquiring);
        OrvelDevice::StoreShared(OrvelDevice::Words(0).acquiring, 1u);
    }
    ~ScopedAcquiringSlot() {
        OrvelDevice::StoreShared(OrvelDevice::Words(0).acquiring, 0u);
        gSlotState[0].store(TSlotState::initialised);
    }
    ScopedAcquiringSlot(const ScopedAcquiringSlot&) = delete;
    ScopedAcquiringSlot& operator=(const ScopedAcquiringSlot&) = delete;
};

class ApiMetaDataTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead(HeadFile());
        Head().Bus().Log().Clear();
        ClearTraffic();
    }
    virtual const char* HeadFile() const { return "usb-vexa-ultra.ini"; }

    std::vector<I2CTransfer> FrontEndWrites() {
        std::vector<I2CTransfer> writes;
        for (const I2CTransfer& transfer : Traffic()) {
            // One-byte register selections come from the reads of the monitor thread
            // Initialize starts, at any time.
            if (transfer.address == 0x70 && transfer.direction == I2CTransfer::Direction::Write &&
                transfer.bytes.size() > 1) {
                writes.push_back(transfer);
            }
        }
        return writes;
    }
};

// A camera with neither metadata nor status reports (type 12).
class ApiNoMetaDataTest : public ApiMetaDataTest {
protected:
    const char* HeadFile() const override { return "usb-emccd.ini"; }
};

TEST_F(ApiMetaDataTest, MetadataSwitchIsOneFrontEndRegisterWrite) {
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 17);
    // Initialize switches metadata on too: only the records after it count.
    const std::vector<std::string> initialize = Log().RecordsOf("SetMetaData");
    EXPECT_EQ(SetMetaData(1), 20002u);
    EXPECT_EQ(SetMetaData(0), 20002u);
    EXPECT_EQ(SetMetaData(2), 20066u);
    EXPECT_EQ(SetMetaData(-1), 20066u);
    EXPECT_EQ(FrontEndWrites(),
              (std::vector<I2CTransfer>{Write(0x70, {100, 1}), Write(0x70, {100, 0})}));
    const std::vector<std::string> records = Log().RecordsOf("SetMetaData");
    EXPECT_EQ(std::vector<std::string>(
                  records.begin() + static_cast<std::ptrdiff_t>(initialize.size()), records.end()),
              (std::vector<std::string>{"Params: state[ 1 ]", "Result: ui ret[ 20002 ]",
                                        "Params: state[ 0 ]", "Result: ui ret[ 20002 ]",
                                        "Params: state[ 2 ]", "Result: ui ret[ 20066 ]",
                                        "Params: state[ -1 ]", "Result: ui ret[ 20066 ]"}));
}

TEST_F(ApiMetaDataTest, StatusReportsArePassedOnWithEveryBit) {
    for (const uint32_t enable : {3u, 0u, 4u}) {
        ClearTraffic();
        EXPECT_EQ(SetCameraStatusEnable(enable), 20002u) << enable;
        EXPECT_EQ(RequestsOf(kDecodeCommandRequest), 2u) << enable;
    }
    EXPECT_EQ(Log().RecordsOf("SetCameraStatusEnable").front(), "Params: Enable[ 3 ]");
    Head().Faults().usbStall = true;
    EXPECT_EQ(SetCameraStatusEnable(1), 20049u) << "a failed request is passed on";
    Head().Faults().usbStall = false;
}

// Slot state first, then the acquisition, then the device-only slot, before any capability or
// argument: neither call writes anything to the head when refused.
TEST_F(ApiMetaDataTest, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        TSlotState state;
        bool acquiring;
        unsigned int result;
    };
    const std::vector<Case> cases{
        {"no camera", TSlotState::none, false, 20075},
        {"device only", TSlotState::deviceOnly, false, 20013},
        {"acquiring", TSlotState::initialised, true, 20072},
    };
    for (const Case& c : cases) {
        {
            std::optional<ScopedAcquiringSlot> acquiring;
            if (c.acquiring) {
                acquiring.emplace();
            } else {
                gSlotState[0].store(c.state);
            }
            EXPECT_EQ(SetMetaData(5), c.result) << c.name;
            EXPECT_EQ(SetCameraStatusEnable(7), c.result) << c.name;
        }
        gSlotState[0].store(TSlotState::initialised);
    }
    EXPECT_TRUE(FrontEndWrites().empty());
    EXPECT_EQ(RequestsOf(kDecodeCommandRequest), 0u);
}

TEST_F(ApiNoMetaDataTest, CapabilitiesDecideBeforeTheArgument) {
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 12);
    EXPECT_EQ(SetMetaData(1), 20992u);
    EXPECT_EQ(SetMetaData(7), 20992u) << "the capability comes before the state's range";
    EXPECT_TRUE(FrontEndWrites().empty());
    struct Case {
        uint32_t enable;
        unsigned int result;
    };
    for (const Case& c : std::vector<Case>{
             {2, 20991}, {1, 20991}, {3, 20991}, {0, 20002}, {4, 20002}, {0xFFFFFFFC, 20002}}) {
        EXPECT_EQ(SetCameraStatusEnable(c.enable), c.result) << c.enable;
    }
}

TEST_F(ApiMetaDataTest, EventCountsComeFromTheCameraOrAFailureGives20075) {
    uint32_t starts = kUntouched;
    uint32_t ends = kUntouched;
    EXPECT_EQ(GetCameraEventCount(nullptr, &ends), 20066u);
    EXPECT_EQ(GetCameraEventCount(&starts, nullptr), 20067u);
    EXPECT_EQ(RequestsOf(kEventCountRequest), 0u) << "no device call for a null output";
    EXPECT_EQ(Log().RecordsOf("GetCameraEventCount").back(),
              "Result: ui ret[ 20067 ]  soxCount[ 3735928559 ]  eoxCount[ 0 ]");

    EXPECT_EQ(GetCameraEventCount(&starts, &ends), 20002u);
    EXPECT_EQ(starts, 0u);
    EXPECT_EQ(ends, 0u);

    starts = kUntouched;
    Head().Faults().usbStall = true;
    EXPECT_EQ(GetCameraEventCount(&starts, &ends), 20075u) << "a failed request";
    Head().Faults().usbStall = false;
    EXPECT_EQ(starts, kUntouched) << "the counts are written only when read";
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(GetCameraEventCount(&starts, &ends), 20075u);
}

TEST_F(ApiNoMetaDataTest, EventCountsOfACameraWithoutThemAreNotSupported) {
    uint32_t starts = kUntouched;
    uint32_t ends = kUntouched;
    EXPECT_EQ(GetCameraEventCount(&starts, &ends), 20075u) << "not supported";
    EXPECT_EQ(starts, kUntouched);
    EXPECT_EQ(ends, kUntouched);
}

TEST_F(ApiMetaDataTest, FrameTimeArgumentsAreCheckedInOrder) {
    std::array<uint64_t, 4> times{};
    struct Case {
        uint32_t first;
        uint32_t last;
        bool array;
        int size;
        unsigned int result;
    };
    const std::vector<Case> cases{
        {0, 3, true, 4, 20066},           {0, 0, false, 0, 20066},
        {3, 2, true, 0, 20067},           {1, 3, false, 3, 20068},
        {1, 3, true, 2, 20069},           {1, 1, true, 0, 20069},
        {1, 0xFFFFFFFF, true, -1, 20069}, {2, 0x80000001, true, INT32_MIN, 20069},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetRelativeImageTimes(c.first, c.last, c.array ? times.data() : nullptr, c.size),
                  c.result)
            << c.first << " " << c.last << " " << c.size;
    }
    EXPECT_EQ(Log().RecordsOf("GetRelativeImageTimes").back(), "Result: ui ret[ 20069 ]");

    SYSTEMTIME start{};
    float milliseconds = 0.0f;
    EXPECT_EQ(GetMetaDataInfo(nullptr, &milliseconds, 0), 20066u);
    EXPECT_EQ(GetMetaDataInfo(&start, nullptr, 0), 20067u);
    EXPECT_EQ(Log().RecordsOf("GetMetaDataInfo").back(),
              "Result: ui ret[ 20067 ]  timeToStart[ 0.000000 ]");
}

TEST_F(ApiMetaDataTest, FrameTimesNeedMetadata) {
    std::array<uint64_t, 3> times{kUntouched, kUntouched, kUntouched};
    ASSERT_EQ(SetMetaData(0), 20002u);
    EXPECT_EQ(GetRelativeImageTimes(1, 3, times.data(), 3), 20991u);
    EXPECT_EQ(times, (std::array<uint64_t, 3>{0, kUntouched, kUntouched}))
        << "the first failing element is cleared, the rest untouched";
    SYSTEMTIME start{};
    start.wYear = 1;
    float milliseconds = 5.0f;
    EXPECT_EQ(GetMetaDataInfo(&start, &milliseconds, 0), 20991u);
    EXPECT_FLOAT_EQ(milliseconds, 0.0f);

    // With metadata on but no frame yet, every index lies outside the stored range; the last
    // index of all ends after its one element.
    ASSERT_EQ(SetMetaData(1), 20002u);
    times.fill(kUntouched);
    EXPECT_EQ(GetRelativeImageTimes(0xFFFFFFFF, 0xFFFFFFFF, times.data(), 1), 20156u);
    EXPECT_EQ(times[1], kUntouched);
    EXPECT_EQ(GetMetaDataInfo(&start, &milliseconds, -1), 20156u);
}

// The PCI camera keeps no frame times and counts no events; its device takes the metadata
// switch and changes nothing.
class ApiPciFrameTimesTest : public OrvelTest::ApiShippedPciTest {};

TEST_F(ApiPciFrameTimesTest, PciCameraAnswersWithoutWriting) {
    Micro& micro = InitializeWithNothingPending();
    EXPECT_EQ(micro.SetMetaData(1), 0u);
    uint32_t starts = 7;
    uint32_t ends = 9;
    EXPECT_EQ(GetCameraEventCount(&starts, &ends), 20002u);
    EXPECT_EQ(starts, 7u);
    EXPECT_EQ(ends, 9u);
    SYSTEMTIME start{};
    start.wYear = 1999;
    float milliseconds = 5.0f;
    EXPECT_EQ(GetMetaDataInfo(&start, &milliseconds, 0), 20991u);
    EXPECT_EQ(start.wYear, 1999);
    EXPECT_FLOAT_EQ(milliseconds, 5.0f);
    std::array<uint64_t, 2> times{kUntouched, kUntouched};
    EXPECT_EQ(GetRelativeImageTimes(1, 2, times.data(), 2), 20991u);
    EXPECT_EQ(times[0], kUntouched);
    EXPECT_EQ(SetMetaData(1), 20992u) << "no PCI camera type carries metadata";
}

// A USB Vexa Ultra brought up by Initialize, acquiring with metadata on over the image area
// Initialize leaves.
class ApiUsbFrameTimesTest : public OrvelTest::ApiChosenUsbCameraTest {};

// Acquiring until stopped: the ticks the camera stamps its frames with become frame times one
// kinetic cycle apart, with the tick period Initialize read from the head.
TEST_F(ApiUsbFrameTimesTest, FramesAreOneKineticCycleApart) {
    InitializeUsbCamera(OrvelTest::ShippedCamera("usb-vexa-ultra.ini"));
    ASSERT_EQ(SetMetaData(1), 20002u);
    ASSERT_EQ(SetReadMode(4), 20002u);
    ASSERT_EQ(SetExposureTime(0.001f), 20002u);
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    // The camera sends until it is stopped: at a tenth of its speed the first frames stay in the
    // device's table for well over a minute.
    const OrvelTest::ScopedTimeScale scale{10.0};
    ASSERT_EQ(StartAcquisition(), 20002u);
    std::array<uint64_t, 3> times{};
    EXPECT_TRUE(WaitUntil([&] { return GetRelativeImageTimes(1, 3, times.data(), 3) == 20002u; }));
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
    SYSTEMTIME start{};
    float milliseconds = -1.0f;
    EXPECT_EQ(GetMetaDataInfo(&start, &milliseconds, 1), 20002u);
    uint32_t first = 0;
    uint32_t stored = 0;
    ASSERT_EQ(TheSlotMicro().GetDevice()->GetMetaDataRange(first, stored), 0u);
    SYSTEMTIME later{};
    float laterMilliseconds = -1.0f;
    EXPECT_EQ(GetMetaDataInfo(&later, &laterMilliseconds, static_cast<int>(stored) - 1), 20002u);
    EXPECT_EQ(GetMetaDataInfo(&later, &laterMilliseconds, static_cast<int>(stored)), 20156u);
    StopAcquiring();

    EXPECT_EQ(times[0], 0u);
    EXPECT_GT(times[1], 0u);
    EXPECT_EQ(times[2] - times[1], times[1]) << "the camera's cycle is steady";
    // A wrong tick period would be off by a whole factor.
    EXPECT_NEAR(static_cast<double>(times[1]) * 1e-9, kinetic, 0.1 * kinetic);
    EXPECT_FLOAT_EQ(milliseconds, static_cast<float>(static_cast<double>(times[1]) * 1e-6));
    EXPECT_GE(start.wYear, 2024) << "the time of start is a real date";
}

// A series started right after Initialize, before any SetImage: the camera reads its whole sensor
// and stamps every frame, so each image has its time and its whole-sensor pixels.
TEST_F(ApiUsbFrameTimesTest, SeriesBeforeAnySetImageHasATimeForEveryImage) {
    InitializeUsbCamera(OrvelTest::ShippedCamera("usb-vexa-ultra.ini"));
    constexpr int kImages = 10;
    ASSERT_EQ(SetMetaData(1), 20002u);
    ASSERT_EQ(SetReadMode(4), 20002u);
    ASSERT_EQ(SetExposureTime(0.001f), 20002u);
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(SetNumberKinetics(kImages), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);

    std::array<uint64_t, kImages> times{};
    ASSERT_EQ(GetRelativeImageTimes(1, kImages, times.data(), kImages), 20002u);
    EXPECT_EQ(times[0], 0u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]) << "image " << i + 1;
    }
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), 20002u);
    std::vector<int32_t> images(static_cast<std::size_t>(kImages) * width * height, -1);
    EXPECT_EQ(GetAcquiredData(images.data(), images.size()), 20002u);
    EXPECT_GT(images.back(), 0) << "the last image's last row holds the camera's counts";
}

}  // namespace
