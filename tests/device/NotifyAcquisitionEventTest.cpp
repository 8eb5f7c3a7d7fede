// The acquisition-event notification of the camera device family: the counts it keeps, the frame
// counter restart, the window message and the status words.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "device/Device.h"
#include "device/DeviceHeadController.h"
#include "device/WindowMessages.h"

using OrvelDevice::CameraNotifyRecord;
using OrvelPlatform::TWindowMessage;

namespace {

// Calls NotifyAcquisitionEvent directly with a status, the completed images, the frames into the
// next image and a camera index, then looks at its effects. These land in four places: the
// camera's notify record, its status words, the window messages caught by a sink, and the I2C
// writes caught by a fake head controller. Record and words live in tables that outlast a test, so
// the fixture resets them for each one.
constexpr uint32_t kCamera = 3;
// The handle is only compared with what the sink receives, so it needs no real window behind it.
constexpr OrvelPlatform::TWindowHandle kWindow = 0x1234;

// A head controller that records its I2C writes.
class RecordingHead final : public IDeviceHeadController {
public:
    bool HasI2CControlPath() const override { return mI2CControlPath; }
    // Writes are kept in call order and answered with 20002, the success code, so the caller
    // carries on with its next write.
    uint32_t I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) override {
        mWrites.emplace_back(deviceAddress, firstByte, secondByte);
        return 20002;
    }
    uint32_t WriteFrontEndTimings(double, double, double, uint8_t) override { return 20002; }
    uint8_t GetFrontEndModeByte() const override { return kNoGateModeStep; }
    uint32_t SetFrontEndGateMode(uint8_t, uint8_t) override { return 20002; }

    bool mI2CControlPath = false;
    std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> mWrites;
};

class NotifyAcquisition : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole record is reset before the head controller is put in, because the assignment
        // would wipe the pointer again.
        Record() = CameraNotifyRecord{};
        OrvelDevice::Words(kCamera) = OrvelDevice::CameraWords{};
        Record().headController = &mHead;
        OrvelPlatform::SetWindowMessageSink(
            [this](const TWindowMessage& message) { mPosted.push_back(message); });
    }
    // The sink captures this fixture and the record points at its mHead. Both must be let go here,
    // or a later notification would reach a destroyed object.
    void TearDown() override {
        OrvelPlatform::SetWindowMessageSink(nullptr);
        Record() = CameraNotifyRecord{};
    }

    static CameraNotifyRecord& Record() { return OrvelDevice::NotifyRecord(kCamera); }
    static OrvelDevice::CameraWords& Words() { return OrvelDevice::Words(kCamera); }

    RecordingHead mHead;
    std::vector<TWindowMessage> mPosted;
};

TEST_F(NotifyAcquisition, StatusZeroKeepsTheCountsAndPostsNothing) {
    Record().clientWindow = kWindow;
    NotifyAcquisitionEvent(0, 4, 2, kCamera);
    EXPECT_EQ(Record().imagesCompleted, 4);
    EXPECT_EQ(Record().framesIntoImage, 2);
    EXPECT_TRUE(mPosted.empty());
}

TEST_F(NotifyAcquisition, StatusCodesPostAndReachTheirStatusWord) {
    struct Case {
        uint32_t status;
        uint16_t temperatureWord;
        uint16_t acquisitionWord;
    };
    // A status lands in one word at most and leaves the other at 0. The last one, 20024, is posted
    // like the rest but kept in neither word.
    const Case cases[] = {{20036, 20036, 0}, {20034, 20034, 0}, {20040, 20040, 0},
                          {20018, 0, 20018}, {20025, 0, 20025}, {20024, 0, 0}};
    for (const Case& statusCase : cases) {
        // Running SetUp again clears the status words left by the previous case. It also clears
        // the client window, which therefore has to be set afterwards, and it does not empty
        // mPosted.
        SetUp();
        Record().clientWindow = kWindow;
        mPosted.clear();
        NotifyAcquisitionEvent(statusCase.status, 1, 0, kCamera);
        ASSERT_EQ(mPosted.size(), 1u) << statusCase.status;
        EXPECT_EQ(mPosted[0].window, kWindow);
        EXPECT_EQ(mPosted[0].message,
                  OrvelPlatform::RegisterWindowMessage("PERAN_POSTMICROMESSAGE"));
        EXPECT_EQ(mPosted[0].wParam, statusCase.status);
        EXPECT_EQ(mPosted[0].lParam, 0);
        EXPECT_EQ(Words().temperatureStatus, statusCase.temperatureWord) << statusCase.status;
        EXPECT_EQ(Words().acquisitionStatus, statusCase.acquisitionWord) << statusCase.status;
    }
}

TEST_F(NotifyAcquisition, WithoutClientWindowNothingIsPostedButStatusWordsAreKept) {
    // The status word is written whether or not anybody listens, so a client without a window can
    // still find the status there.
    NotifyAcquisitionEvent(20036, 1, 0, kCamera);
    EXPECT_TRUE(mPosted.empty());
    EXPECT_EQ(Words().temperatureStatus, 20036);
}

TEST_F(NotifyAcquisition, ReportModeOfCompletedImagesKeepsTheFrameCount) {
    // Without a client window, report mode 1 updates only the completed images: the 9 stays
    // although the call passes 5.
    Record().reportMode = 1;
    Record().framesIntoImage = 9;
    NotifyAcquisitionEvent(0, 2, 5, kCamera);
    EXPECT_EQ(Record().framesIntoImage, 9);
    EXPECT_EQ(Record().imagesCompleted, 2);

    // A client window gets the frames in its record whatever the report mode.
    Record().clientWindow = kWindow;
    NotifyAcquisitionEvent(0, 2, 5, kCamera);
    EXPECT_EQ(Record().framesIntoImage, 5);
}

TEST_F(NotifyAcquisition, EndOfASeriesInTriggerMode7RestartsTheHeadFrameCounter) {
    mHead.mI2CControlPath = true;
    Record().triggerMode = 7;
    Record().seriesLength = 10;
    // Nine of ten images is not yet the end of the series; the restart comes when the completed
    // count reaches seriesLength.
    NotifyAcquisitionEvent(0, 9, 0, kCamera);
    EXPECT_TRUE(mHead.mWrites.empty());
    NotifyAcquisitionEvent(0, 10, 0, kCamera);
    // Comparing the whole list fixes the number of writes as well as their order: 0x00 goes to the
    // head before 0x01.
    const std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> restart{{0x70, 0x23, 0x00},
                                                                     {0x70, 0x23, 0x01}};
    EXPECT_EQ(mHead.mWrites, restart);

    mHead.mWrites.clear();
    // The same end of series writes nothing when the head has no I2C control path.
    mHead.mI2CControlPath = false;
    NotifyAcquisitionEvent(0, 10, 0, kCamera);
    EXPECT_TRUE(mHead.mWrites.empty());
}

TEST_F(NotifyAcquisition, CameraIndexOutsideTheTablesIsIgnored) {
    // kCameraCount is one past the last index, so the call has to turn back before it looks up a
    // record with it.
    NotifyAcquisitionEvent(20036, 1, 0, OrvelDevice::kCameraCount);
    EXPECT_TRUE(mPosted.empty());
}

TEST(WindowMessages, NamesGetOneIdEachWhateverTheirCase) {
    const uint32_t id = OrvelPlatform::RegisterWindowMessage("ORVEL_SPOOLOVERFLOW");
    // Ids from 0xC000 upwards are the range Windows uses for registered messages, clear of the
    // fixed message numbers. An empty name gets 0, which is therefore no valid id.
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(OrvelPlatform::RegisterWindowMessage("orvel_spooloverflow"), id);
    EXPECT_NE(OrvelPlatform::RegisterWindowMessage("ORVEL_PHOSPHORFLAG"), id);
    EXPECT_EQ(OrvelPlatform::RegisterWindowMessage(""), 0u);
    EXPECT_FALSE(OrvelPlatform::PostWindowMessage(0, id, 0, 0));
}

}  // namespace
