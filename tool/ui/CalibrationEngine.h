// ICalibrationEngine: the narrow view of the calibration engine the front end drives, so the run
// can be driven by the real engine (TEngineAdapter) or by a scripted one in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

class TDualProgress;
class TLogger;

class ICalibrationEngine {
public:
    virtual ~ICalibrationEngine() = default;

    // Connects to camera `cameraIndex` (already initialised and current when `skipInitialize`);
    // failures are thrown as TOrvelException.
    virtual int Connect(int32_t cameraIndex, bool skipInitialize) = 0;
    // Writes the camera description ("Serial      = X-…" …) into `stream`.
    virtual int ReportCamera(std::ostream& stream, bool brief) = 0;
    virtual int32_t GetSerialNumber() const = 0;

    // Run state, safe from any thread.
    virtual int Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual bool IsStopping() const = 0;

    virtual int ClearProfiles() = 0;
    virtual void SetAbortOnLinearCheck(bool abort) = 0;
    virtual void SetVerifyProfiles(bool verify) = 0;
    virtual int32_t GetFitTemperature() const = 0;

    // The run's steps: 0 done, 1 stopped, other values failed; engine failures are thrown.
    virtual int ReconfigureAmpRestore() = 0;
    virtual int LinearCheck(int32_t temperature, bool flag) = 0;
    virtual int MeasureGainRange() = 0;
    virtual int MeasureTemperatureVariance() = 0;
    virtual int CalculateCoefficients() = 0;
    virtual int WriteCoefficients() = 0;
    virtual int SwitchLEDsOff() = 0;
    virtual int RestoreOriginalAmpRestoreValues() = 0;

    // The calibration report, the text of the result file.
    virtual void WriteReport(std::ostream& stream) const = 0;
};

// Makes the engine of a camera that is about to be connected; the logger and progress reporter
// outlive it.
using TEngineFactory =
    std::function<std::unique_ptr<ICalibrationEngine>(TLogger* logger, TDualProgress* progress)>;
