// A kinetic series spooled to TIFF by the default camera brought up through Initialize: the
// detector INI's MaxFileSizeMB splits it into files of the images that fit, and keeps it in one
// file when the limit holds the whole series or is below one image.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/MicroSeriesRig.h"
#include "support/WaitUntil.h"

namespace {

// The default camera's 512 x 512 image takes more than half a MiB of a TIFF file: a limit of
// 1 MiB holds one image, 8 MiB the three of the series.
class ApiSpooledTiffSplitTest : public OrvelTest::InitializedPciCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::ShippedCamera("default.ini");
    }
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=EMCCD\nMaxFileSizeMB=" + mMaxFileSizeMB +
               "\n[EMCCD]\nEMCCDRegisterSize=536\n";
    }

    std::string mMaxFileSizeMB;
};

TEST_F(ApiSpooledTiffSplitTest, TheIniLimitSplitsTheSeriesIntoFiles) {
    struct Case {
        const char* limit;
        std::vector<std::vector<uint32_t>> stampsPerFile;  // run.tif, run_X2.tif, ...
    };
    const Case cases[] = {
        {"1", {{1}, {2}, {3}}},
        {"8", {{1, 2, 3}}},
        {"0", {{1, 2, 3}}},  // below one image: one file all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MaxFileSizeMB=" << c.limit);
        mMaxFileSizeMB = c.limit;
        InitializeCamera();
        Head().SetFrameCounterStamp(true);
        const std::filesystem::path folder = Directory() / ("limit" + mMaxFileSizeMB);
        std::filesystem::create_directory(folder);
        ASSERT_EQ(SetReadMode(4), 20002u);
        ASSERT_EQ(SetImage(1, 1, 1, 512, 1, 512), 20002u);
        ASSERT_EQ(SetExposureTime(0.001f), 20002u);
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
        ASSERT_EQ(SetNumberKinetics(3), 20002u);
        // Spooling has no call of its own: the caller's settings name the spool file.
        TAcqData& settings = *gSlotAcqData[0];
        settings.bSpool = 1;
        settings.miSpoolType = 7;
        settings.mSpoolFolder = folder.string();
        settings.mSpoolFileStem = "run";
        gSlotSettingsChanged[0].store(1);

        ASSERT_EQ(StartAcquisition(), 20002u);
        EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);

        std::vector<std::string> names{"run.tif"};
        for (std::size_t n = 2; n <= c.stampsPerFile.size() + 1; ++n) {
            names.push_back("run_X" + std::to_string(n) + ".tif");
        }
        for (std::size_t n = 0; n < c.stampsPerFile.size(); ++n) {
            const std::filesystem::path file = folder / names[n];
            EXPECT_TRUE(OrvelTest::WaitUntil([&] {
                return OrvelTest::StampsOf(OrvelTest::TiffImages(file)) == c.stampsPerFile[n];
            })) << file;
        }
        EXPECT_FALSE(std::filesystem::exists(folder / names.back())) << "no file more";
        int status = 0;
        ASSERT_EQ(GetStatus(&status), 20002u);
        EXPECT_EQ(status, ORVEL_IDLE) << "no spool error";
    }
}

}  // namespace
