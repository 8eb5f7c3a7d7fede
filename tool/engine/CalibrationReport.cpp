// The calibration report's text.
#include "engine/CalibrationReport.h"

namespace {

// The count is the list's length, null entries included, though these print nothing: three entries
// with one null give a count of 3 and two profiles.
void WriteProfiles(std::ostream& stream, const char* countLabel, const TEMProfileList& profiles) {
    stream << countLabel << profiles.size() << "\n";
    for (const std::unique_ptr<TEMProfile>& profile : profiles) {
        // Tested before each profile, so one that breaks the stream is the last one tried.
        if (!stream) {
            break;
        }
        if (profile) {
            stream << *profile;
        }
    }
}

}  // namespace

void WriteCalibrationReport(std::ostream& stream, const TCalibrationReportHeader& header,
                            const TEMProfileList& fitProfiles, const TEMProfileList& shiftProfiles,
                            const TEMProfileList& linearProfiles) {
    stream << "Camera Serial Number = " << header.mSerialNumber << "\n";
    // Through c_str() the text ends at the first null character, so a string padded with nulls
    // prints without its padding. The device and master file lines do the same.
    stream << "Head Model           = " << header.mHeadModel.c_str() << "\n";
    stream << "Device               = " << header.mDevice.c_str() << "\n";
    stream << "EEPROM Structure Ver = " << header.mEEPROMStructureVersion << "\n";
    stream << "Master File          = " << header.mMasterFile.c_str() << "\n";
    stream << "EM Fit Temperature   = " << header.mFitTemperature << "\n";
    stream << "EM Shift Temperature = " << header.mShiftTemperature << "\n";
    WriteProfiles(stream, "Number of Fit EM Profiles = ", fitProfiles);
    WriteProfiles(stream, "Number of Shifted EM Profiles = ", shiftProfiles);
    WriteProfiles(stream, "Number of Linear EM Profiles = ", linearProfiles);
}
