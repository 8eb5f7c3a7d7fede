// TEngineAdapter: the front end's view over the real TEMCalibrate. An operation the engine does
// not offer yet answers a failure (-1, or TOrvelException 10001 for a connection) that the run
// reports like any failed step.
#pragma once

#include <memory>

#include "ui/CalibrationEngine.h"

class TEMCalibrate;

class TEngineAdapter : public ICalibrationEngine {
public:
    TEngineAdapter(TLogger* logger, TDualProgress* progress);
    ~TEngineAdapter() override;

    int Connect(int32_t cameraIndex, bool skipInitialize) override;
    int ReportCamera(std::ostream& stream, bool brief) override;
    int32_t GetSerialNumber() const override;
    int Stop() override;
    bool IsRunning() const override;
    bool IsStopping() const override;
    int ClearProfiles() override;
    void SetAbortOnLinearCheck(bool abort) override;
    void SetVerifyProfiles(bool verify) override;
    int32_t GetFitTemperature() const override;
    int ReconfigureAmpRestore() override;
    int LinearCheck(int32_t temperature, bool flag) override;
    int MeasureGainRange() override;
    int MeasureTemperatureVariance() override;
    int CalculateCoefficients() override;
    int WriteCoefficients() override;
    int SwitchLEDsOff() override;
    int RestoreOriginalAmpRestoreValues() override;
    void WriteReport(std::ostream& stream) const override;

    // Whether this build's engine can connect to a camera at all.
    static bool CanConnect();
    // The name of the first operation a whole calibration run needs that this build's engine
    // does not offer yet; nullptr when it offers them all.
    static const char* MissingOperation();
    // The factory the program uses.
    static std::unique_ptr<ICalibrationEngine> Make(TLogger* logger, TDualProgress* progress);

private:
    std::unique_ptr<TEMCalibrate> mEngine;
};
