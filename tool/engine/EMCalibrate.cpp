// TEMCalibrate: construction, the run state, the guarded SDK call, the profile lists, the
// coefficient calculation and the report.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "engine/CalibrationReport.h"
#include "engine/EngineErrors.h"
#include "engine/Logger.h"
#include "util/OrvelException.h"

#include <cstdio>

std::atomic<int32_t> giFitTemperature{50};

namespace {

constexpr uint32_t kSdkSuccess = 20002;
constexpr size_t kGuardTextSize = 260;

}  // namespace

TEMCalibrate::TEMCalibrate(TLogger* logger, IImageSink* imageSink, TDualProgress* progress)
    : mpLogger(logger), mpImageSink(imageSink), mpProgress(progress) {
    mRunState.SetState(TRunState::kCreated);
}

// A failed engine (state 0) leaves the camera as it is: its last SDK call already failed.
TEMCalibrate::~TEMCalibrate() {
    if (mbConnected && GetState() != TRunState::kFailed) {
        // The cooler goes off first, while the SDK is still up. The results are not given to
        // GuardSdkCall, since an exception leaving a destructor would end the program.
        CoolerOFF();
        ShutDown();
    }
    ClearProfiles();
}

int TEMCalibrate::ClearProfiles() {
    for (TEMProfileList* list : {&mFitProfiles, &mShiftProfiles, &mLinearProfiles}) {
        list->clear();
    }
    return 0;
}

bool TEMCalibrate::IsMstrx2Camera() const {
    // The match is case-sensitive and may sit anywhere in the name. An empty name, as before the
    // camera is read, gives false.
    return msMasterFile.find("mstrx2") != std::string::npos;
}

void TEMCalibrate::GuardSdkCall(const char* functionName, unsigned int result) {
    if (result == kSdkSuccess) {
        return;
    }
    char text[kGuardTextSize];
    // A long function name is cut to fit the buffer, terminator included.
    std::snprintf(text, sizeof text, "Error interfacing with Driver - %s - %d",
                  functionName != nullptr ? functionName : "", static_cast<int>(result));
    // Set before the throw, so whoever catches it finds the engine failed and the destructor makes
    // no further SDK calls.
    SetState(TRunState::kFailed);
    throw TOrvelException(text, kSdkCallFailed);
}

void TEMCalibrate::Log(const std::string& text) const {
    if (mpLogger != nullptr) {
        mpLogger->Log(text.c_str());
    }
}

TCoefficientCalculation TEMCalibrate::MakeCoefficientCalculation() {
    // The calculation borrows the engine's lists, speed table and run state, so it must not
    // outlive the engine; both callers use it up within one expression. The fit temperature is
    // passed by value, so a later change does not reach it.
    return TCoefficientCalculation(mFitProfiles, mShiftProfiles, mHSSpeeds, GetFitTemperature(),
                                   mRunState, mpLogger);
}

int TEMCalibrate::CalculateCoefficients() {
    return MakeCoefficientCalculation().CalculateCoefficients(IsMstrx2Camera(), mbCrossProfileFit);
}

// Runs whatever mbCrossProfileFit says and does no pairing itself, so a fitted profile to start
// from must already exist for each speed.
int TEMCalibrate::FitAcrossProfiles() {
    return MakeCoefficientCalculation().FitAcrossProfiles();
}

std::ostream& operator<<(std::ostream& stream, const TEMCalibrate& engine) {
    TCalibrationReportHeader header;
    header.mSerialNumber = engine.miSerialNumber;
    header.mHeadModel = engine.msHeadModel;
    header.mDevice = engine.msDevice;
    header.mEEPROMStructureVersion = engine.miEEPROMStructureVersion;
    header.mMasterFile = engine.msMasterFile;
    // This is the process-wide value at the moment of writing; the other header fields are the
    // engine's own members.
    header.mFitTemperature = engine.GetFitTemperature();
    header.mShiftTemperature = engine.miShiftTemperature;
    WriteCalibrationReport(stream, header, engine.mFitProfiles, engine.mShiftProfiles,
                           engine.mLinearProfiles);
    return stream;
}
