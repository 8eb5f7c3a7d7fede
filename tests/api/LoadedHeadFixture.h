// A shipped simulated USB head (sim/systems/<file>) in slot 0 of the API's tables, its settings
// loaded from the head's own structure EEPROM through the real loaders as initialisation derives
// them, with the per-speed gain map and the capability record initialisation gives it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "api/ApiFixture.h"
#include "api/PreAmpGainMap.h"
#include "head/CountConvert.h"
#include "head/HeadData.h"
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
};

}  // namespace OrvelTest
