// The calibration report: the camera's identity, the two calibration temperatures and every
// profile the engine holds, the text of a run's result file.
#pragma once

#include "engine/EMProfile.h"

#include <cstdint>
#include <ostream>
#include <string>

struct TCalibrationReportHeader {
    int32_t mSerialNumber = 0;
    std::string mHeadModel;
    std::string mDevice;
    int32_t mEEPROMStructureVersion = 0;
    std::string mMasterFile;
    int32_t mFitTemperature = 0;
    int32_t mShiftTemperature = 0;
};

// Writes the header lines and the three profile sections. A stream error stops only the profile
// loops; the count lines are still written.
void WriteCalibrationReport(std::ostream& stream, const TCalibrationReportHeader& header,
                            const TEMProfileList& fitProfiles, const TEMProfileList& shiftProfiles,
                            const TEMProfileList& linearProfiles);
