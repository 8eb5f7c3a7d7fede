/*
 * Pins the exact text that WriteCalibrationReport and the stream output of a single TEMProfile
 * produce. Small helpers build a header and fit records with fixed values, the tests attach those
 * records to profiles, and the output is compared with a literal report or searched for single
 * lines. Two of the tests start from a stream in an unusual state, one already failed and one set
 * to hexadecimal and scientific output.
 */
#include "engine/CalibrationReport.h"
#include "engine/EMProfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

TEMFitRecord FitRecord(double a, double b, double c, double residual) {
    TEMFitRecord record;
    record.mbCalculated = true;
    record.mCoefficientA = a;
    record.mCoefficientB = b;
    record.mCoefficientC = c;
    record.mResidual = residual;
    return record;
}

TCalibrationReportHeader Header() {
    TCalibrationReportHeader header;
    header.mSerialNumber = 1234;
    header.mHeadModel = "EMCCD512";
    header.mDevice = "CCI-23";
    header.mEEPROMStructureVersion = 2;
    header.mMasterFile = "master.txt";
    header.mFitTemperature = -60;
    header.mShiftTemperature = -70;
    return header;
}

// The comparison is exact, so padding and the final newline count. The first profile, which has
// points and a calculated shift, prints its coefficients in scientific form with 16 decimals; the
// second, which has neither, prints them in fixed form with three.
constexpr const char* kTwoProfileReport = R"(Camera Serial Number = 1234
Head Model           = EMCCD512
Device               = CCI-23
EEPROM Structure Ver = 2
Master File          = master.txt
EM Fit Temperature   = -60
EM Shift Temperature = -70
Number of Fit EM Profiles = 1
Serial         = 1234
AD Channel     = 0
HS Speed Index = 2
HS Speed Real  = 10.000
VS Speed Index = 1
VS Speed Real  = 0.600
Temperature    = -60
Data Elements  = 2
Temp, DAC Value, Count, TrueMult:
-60.000, 3000.000, 350.000, 1.0000000000000000e+00
-60.500, 3025.000, 700.000, 2.0000000000000000e+00
Cubic Coeffs Calculated = 0
Cubic Shift Calculated = 0
Exp Coeffs Calculated = 1
Coeff A  = 2.5000500000000000e+04
Coeff B  = -1.2498925000000000e+05
Coeff C  = 1.1974125000000000e+04
Residual = 1.9531250000000000e-03
Exp Shift Calculated = 1
Shift Factor        = 3.7500000000000000e+00
Shift Temp Compared = -70
Shifted Residual    = 5.0000000000000000e-01
Number of Shifted EM Profiles = 1
Serial         = 1234
AD Channel     = 1
HS Speed Index = 0
HS Speed Real  = 0.100
VS Speed Index = 0
VS Speed Real  = 11.500
Temperature    = -70
Data Elements  = 0
Temp, DAC Value, Count, TrueMult:
Cubic Coeffs Calculated = 0
Cubic Shift Calculated = 0
Exp Coeffs Calculated = 1
Coeff A  = 1.500
Coeff B  = -2.250
Coeff C  = 3.000
Residual = 0.000
Exp Shift Calculated = 0
Number of Linear EM Profiles = 0
)";

}  // namespace

TEST(CalibrationReport, WritesTheIdentityTemperaturesAndEveryProfile) {
    TEMProfileList fit;
    // Arguments in the order the report confirms: serial number, AD channel, temperature, HS index
    // and speed, VS index and speed.
    fit.push_back(std::make_unique<TEMProfile>(1234, 0, -60, 2, 10.0f, 1, 0.6f));
    fit[0]->AddPoint(TEMProfilePoint{-60.0, 3000.0, 350.0, 1.0});
    fit[0]->AddPoint(TEMProfilePoint{-60.5, 3025.0, 700.0, 2.0});
    // These values are exact in binary, so their decimals print without rounding noise:
    // 0.001953125 is 1/512 and appears as 1.9531250000000000e-03.
    TEMFitRecord record = FitRecord(25000.5, -124989.25, 11974.125, 0.001953125);
    record.mbShiftCalculated = true;
    record.mShiftFactor = 3.75;
    record.mShiftTemperatureCompared = -70;
    record.mShiftedResidual = 0.5;
    fit[0]->SetExpFit(record);
    TEMProfileList shift;
    shift.push_back(std::make_unique<TEMProfile>(1234, 1, -70, 0, 0.1f, 0, 11.5f));
    shift[0]->SetExpFit(FitRecord(1.5, -2.25, 3.0, 0.0));

    std::ostringstream report;
    WriteCalibrationReport(report, Header(), fit, shift, TEMProfileList{});
    EXPECT_EQ(report.str(), kTwoProfileReport);

    std::istringstream lines(report.str());
    std::string line;
    // The seven header lines pad their labels to 21 characters. The eighth line, the count of fit
    // profiles, has its '=' at column 26, so the loop must end before it.
    for (int k = 0; k < 7 && std::getline(lines, line); ++k) {
        EXPECT_EQ(line.find('='), 21u) << line;
    }
}

TEST(CalibrationReport, AStreamErrorStopsOnlyTheProfileSections) {
    TEMProfileList fit;
    fit.push_back(std::make_unique<TEMProfile>(1234, 0, -60, 0, 10.0f, 0, 0.6f));
    std::ostringstream report;
    // With failbit set beforehand, formatted insertions write nothing, so the string must stay
    // empty although three non-empty lists are passed.
    report.setstate(std::ios_base::failbit);
    WriteCalibrationReport(report, Header(), fit, fit, fit);
    EXPECT_TRUE(report.str().empty());
}

TEST(CalibrationReport, AProfileWritesDecimalFixedNumbersAndRestoresTheCallersFlags) {
    const TEMProfile profile(1234, 0, -60, 2, 10.0f, 1, 0.6f);
    std::ostringstream text;
    // The mask clears the decimal bit as well. If the caller's base leaked into the profile, 1234
    // would print as 4d2, and scientific form would spoil the 10.000 checked below.
    text.setf(std::ios_base::hex, std::ios_base::basefield);
    text.setf(std::ios_base::scientific, std::ios_base::floatfield);
    text << profile;
    EXPECT_TRUE(text.str().starts_with("Serial         = 1234\n"));
    EXPECT_NE(text.str().find("HS Speed Real  = 10.000\n"), std::string::npos);
    EXPECT_TRUE(text.flags() & std::ios_base::hex);
    EXPECT_TRUE(text.flags() & std::ios_base::scientific);
}
