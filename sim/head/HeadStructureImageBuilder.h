// Builds the head structure a simulated head keeps in its EEPROM from the camera's description:
// a head record with the camera's identity and the structure section's fields, encoded by the
// SDK's own page encoders into the layout of the camera's EEPROM medium.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "sim/config/SimulationDescription.h"
#include "sim/head/OfflineHeadController.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SimulatedSensitivityTable.h"

namespace OrvelSim {

// What a camera's head structure gives the simulated head: the EEPROM image, the count
// conversion table it carries and the period of the pattern clock it names (CrystalSpeed).
struct BuiltHeadStructure {
    std::vector<uint8_t> image;
    std::unique_ptr<const SimulatedSensitivityTable> sensitivities;
    double patternClockMicroseconds = kDefaultPatternClockMicroseconds;
};

class HeadStructureImageBuilder {
public:
    // A record with the description defaults, the maker text "Orvel", the structure version
    // (EepromStructureVersion), the serial number, the sensor format, the EM gain DAC width,
    // when it fits, the master file as HellMaster, and the temperature equations of the 16-bit
    // and equation paths (TempDACGetM/C from the reading's codec, TempDACSetM/C from the set
    // point's; TemperatureCircuitVersion 1 on the equation path).
    explicit HeadStructureImageBuilder(const CameraDescription& camera);
    HeadStructureImageBuilder(const HeadStructureImageBuilder&) = delete;
    HeadStructureImageBuilder& operator=(const HeadStructureImageBuilder&) = delete;

    // One key of the structure section (see HeadStructureFields.h); throws std::invalid_argument.
    void Apply(const HeadStructureEntry& entry);

    // The structure's bytes from its first byte (with the sensitivities derived when no entry gave
    // them, see DeriveSensitivities): pages 0 to 7 (device 80: page p is device
    // 80 + p), pages 0 to 9 (device 81) or the USB image of the product's page count. Bytes no
    // page covers are 0. The USB media's offset inside the EEPROM is the head's business.
    std::vector<uint8_t> Build();

    THeadData& Record() { return *mRecord; }
    // The count conversion's table the structure carries (its Sensitivities key).
    const SimulatedSensitivityTable& Sensitivities() const { return *mSensitivities; }
    TAcqData& Settings() { return mSettings; }

    // The structure of the camera's description with every entry of its structure section
    // applied. Throws as Apply() does.
    static BuiltHeadStructure BuildFrom(const CameraDescription& camera);

private:
    void DeriveSensitivities();
    static void DeclareTemperatureEquations(const TemperatureParameters& temperature,
                                            THeadDescription& d);
    std::vector<uint8_t> BuildPCIPages(int32_t pages);
    void EncodePCISpeedRegisterPage(int32_t amplifier, std::span<uint8_t> page);

    const EepromMedium mMedium;
    const double mElectronsPerCount;
    bool mSensitivitiesGiven = false;
    OfflineHeadController mController;
    TAcqData mSettings;
    SimulatedSensitivityTable* mSensitivities = nullptr;  // owned by mSettings
    std::unique_ptr<THeadData> mRecord;
};

}  // namespace OrvelSim
