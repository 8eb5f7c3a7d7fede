// A shipped simulated USB head (sim/systems/<file>) in slot 0 of the API's tables, its settings
// loaded from the head's own structure EEPROM through the real loaders as initialisation derives
// them, with the per-speed gain map and the capability record initialisation gives it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/orvelsdk.h"
#include "head/HeadData.h"
#include "head/PreAmpGainMap.h"
#include "settings/CountConvert.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/SourceTree.h"

namespace OrvelTest {

class ApiLoadedUsbHeadTest : public ApiUsbTest {
protected:
    // `countConvert`, when given, is the count conversion the head data fills.
    void LoadShippedHead(const char* file, std::unique_ptr<TCountConvert> countConvert = nullptr) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(
            OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / file).cameras.at(0),
            options);
        const std::string iniPath = IniPath();
        Micro& micro = PutCameraInSlot(TSlotState::initialised, [&](TAcqData& settings) {
            settings.SetIniFileName(iniPath);
            if (countConvert) {
                settings.SetCountConvert(std::move(countConvert));
            }
            settings.bVexa = 1;  // detector.ini's flag for the EMCCD family
        });
        ASSERT_EQ(micro.OpenDevice(false), 20002u);
        THeadData head(micro, *gSlotAcqData[0]);
        ASSERT_EQ(head.Load(true), THeadData::kLoaded);
        gSlotPreAmpGainMap[0] = std::make_unique<TPreAmpGainMap>(micro, *gSlotAcqData[0]);
        micro.SetPreAmpGainMap(gSlotPreAmpGainMap[0].get());
        BuildCapabilities();
    }

    TAcqData& Settings() { return *gSlotAcqData[0]; }

    // The horizontal speeds the API lists for `channel` and `amplifier`, in index order.
    std::vector<float> Speeds(int channel, int amplifier) {
        int count = 0;
        EXPECT_EQ(GetNumberHSSpeeds(channel, amplifier, &count), 20002u);
        std::vector<float> speeds;
        for (int index = 0; index < count; ++index) {
            float speed = -1.0f;
            EXPECT_EQ(GetHSSpeed(channel, amplifier, index, &speed), 20002u);
            speeds.push_back(speed);
        }
        return speeds;
    }
};

}  // namespace OrvelTest
