// The real engine behind the front end's view. The engine is being completed step by step, so
// each operation it may still lack is detected at compile time and answers a failure until then.
#include "ui/EngineAdapter.h"

#include "engine/EMCalibrate.h"
#include "util/OrvelException.h"

#include <utility>

namespace {

// Forwards the calls of the front end's engine interface to the TEMCalibrate that the adapter
// owns. Operations with a concept below go through a helper template that picks, at compile time,
// between the real call and a fallback; the others use the engine directly, so the build fails if
// it lacks them. The same concepts feed CanConnect and MissingOperation, which keeps their answers
// in step with what the helpers do. The adapter holds no state besides the engine.
constexpr int kNotAvailable = -1;

// A concept is true when the expression inside it would compile; the call is never run, and 0 and
// true only supply argument types. The result type is not checked. If the engine's signature
// changes so that this call no longer compiles, the concept turns false and ConnectEngine throws,
// while the build still succeeds.
template <class E>
concept HasConnect = requires(E& e) {
    e.Connect(0, true);
};
template <class E>
concept HasReportCamera = requires(E& e, std::ostream& s) {
    e.ReportCamera(s, true);
};
// The engine is const here because SerialNumberOf takes it by const reference; a GetSerialNumber
// that is not const would count as missing.
template <class E>
concept HasGetSerialNumber = requires(const E& e) {
    e.GetSerialNumber();
};
template <class E>
concept HasReconfigureAmpRestore = requires(E& e) {
    e.ReconfigureAmpRestore();
};
template <class E>
concept HasLinearCheck = requires(E& e) {
    e.LinearCheck(0, false);
};
template <class E>
concept HasMeasureGainRange = requires(E& e) {
    e.MeasureGainRange();
};
template <class E>
concept HasMeasureTemperatureVariance = requires(E& e) {
    e.MeasureTemperatureVariance();
};
template <class E>
concept HasWriteCoefficients = requires(E& e) {
    e.WriteCoefficients();
};
template <class E>
concept HasSwitchLEDsOff = requires(E& e) {
    e.SwitchLEDsOff();
};
template <class E>
concept HasRestoreAmpRestore = requires(E& e) {
    e.RestoreOriginalAmpRestoreValues();
};

// Of the helpers, only this one throws when its operation is missing; the others return a value
// that the caller has to test.
template <class E>
int ConnectEngine(E& engine, int32_t cameraIndex, bool skipInitialize) {
    if constexpr (HasConnect<E>) {
        return engine.Connect(cameraIndex, skipInitialize);
    } else {
        throw TOrvelException("This version of the calibration engine cannot connect to a camera",
                              10001);
    }
}

// Each helper is a template so that the branch for an operation the engine lacks is never
// instantiated.
template <class E>
int ReportCameraOf(E& engine, std::ostream& stream, bool brief) {
    if constexpr (HasReportCamera<E>) {
        return engine.ReportCamera(stream, brief);
    } else {
        return kNotAvailable;
    }
}

// The fallback is 0 and not kNotAvailable, so a caller testing for -1 would not notice that the
// operation is missing.
template <class E>
int32_t SerialNumberOf(const E& engine) {
    if constexpr (HasGetSerialNumber<E>) {
        return engine.GetSerialNumber();
    } else {
        return 0;
    }
}

// Both arguments pass through unchanged; without an engine LinearCheck they go unused and the
// answer is -1.
template <class E>
int LinearCheckOf(E& engine, int32_t temperature, bool flag) {
    if constexpr (HasLinearCheck<E>) {
        return engine.LinearCheck(temperature, flag);
    } else {
        return kNotAvailable;
    }
}

template <class E>
int ReconfigureAmpRestoreOf(E& engine) {
    if constexpr (HasReconfigureAmpRestore<E>) {
        return engine.ReconfigureAmpRestore();
    } else {
        return kNotAvailable;
    }
}

template <class E>
int MeasureGainRangeOf(E& engine) {
    if constexpr (HasMeasureGainRange<E>) {
        return engine.MeasureGainRange();
    } else {
        return kNotAvailable;
    }
}

template <class E>
int MeasureTemperatureVarianceOf(E& engine) {
    if constexpr (HasMeasureTemperatureVariance<E>) {
        return engine.MeasureTemperatureVariance();
    } else {
        return kNotAvailable;
    }
}

template <class E>
int WriteCoefficientsOf(E& engine) {
    if constexpr (HasWriteCoefficients<E>) {
        return engine.WriteCoefficients();
    } else {
        return kNotAvailable;
    }
}

template <class E>
int SwitchLEDsOffOf(E& engine) {
    if constexpr (HasSwitchLEDsOff<E>) {
        return engine.SwitchLEDsOff();
    } else {
        return kNotAvailable;
    }
}

template <class E>
int RestoreOriginalAmpRestoreValuesOf(E& engine) {
    if constexpr (HasRestoreAmpRestore<E>) {
        return engine.RestoreOriginalAmpRestoreValues();
    } else {
        return kNotAvailable;
    }
}

}  // namespace

// The adapter keeps neither pointer itself; both go straight to the engine's constructor, with
// nullptr for the argument between them.
TEngineAdapter::TEngineAdapter(TLogger* logger, TDualProgress* progress)
    : mEngine(std::make_unique<TEMCalibrate>(logger, nullptr, progress)) {}

// Defined here, where TEMCalibrate is a complete type. The header only forward-declares it, and
// unique_ptr cannot delete an incomplete type, so defaulting the destructor in the header would
// not compile for files that include nothing more.
TEngineAdapter::~TEngineAdapter() = default;

std::unique_ptr<ICalibrationEngine> TEngineAdapter::Make(TLogger* logger, TDualProgress* progress) {
    return std::make_unique<TEngineAdapter>(logger, progress);
}

bool TEngineAdapter::CanConnect() {
    // A compile-time constant: no engine is created and no camera is contacted, so it says nothing
    // about whether a camera is attached.
    return HasConnect<TEMCalibrate>;
}

const char* TEngineAdapter::MissingOperation() {
    using E = TEMCalibrate;
    // An operation that gains a concept above needs a row here too, or a build without it would
    // still answer nullptr.
    const std::pair<bool, const char*> operations[] = {
        {HasConnect<E>, "Connect"},
        {HasReportCamera<E>, "ReportCamera"},
        {HasGetSerialNumber<E>, "GetSerialNumber"},
        {HasReconfigureAmpRestore<E>, "ReconfigureAmpRestore"},
        {HasLinearCheck<E>, "LinearCheck"},
        {HasMeasureGainRange<E>, "MeasureGainRange"},
        {HasMeasureTemperatureVariance<E>, "MeasureTemperatureVariance"},
        {HasWriteCoefficients<E>, "WriteCoefficients"},
        {HasSwitchLEDsOff<E>, "SwitchLEDsOff"},
        {HasRestoreAmpRestore<E>, "RestoreOriginalAmpRestoreValues"},
    };
    // The first false row wins: if LinearCheck and WriteCoefficients were both missing, the answer
    // would be "LinearCheck". The names are string literals, so the returned pointer outlives the
    // local array.
    for (const auto& [offered, name] : operations) {
        if (!offered) {
            return name;
        }
    }
    return nullptr;
}

int TEngineAdapter::Connect(int32_t cameraIndex, bool skipInitialize) {
    return ConnectEngine(*mEngine, cameraIndex, skipInitialize);
}
int TEngineAdapter::ReportCamera(std::ostream& stream, bool brief) {
    return ReportCameraOf(*mEngine, stream, brief);
}
int32_t TEngineAdapter::GetSerialNumber() const {
    return SerialNumberOf(*mEngine);
}
int TEngineAdapter::Stop() {
    return mEngine->Stop();
}
bool TEngineAdapter::IsRunning() const {
    return mEngine->IsRunning();
}
bool TEngineAdapter::IsStopping() const {
    return mEngine->IsStopping();
}
int TEngineAdapter::ClearProfiles() {
    return mEngine->ClearProfiles();
}
void TEngineAdapter::SetAbortOnLinearCheck(bool abort) {
    mEngine->SetAbortOnLinearCheck(abort);
}
void TEngineAdapter::SetVerifyProfiles(bool verify) {
    mEngine->SetVerifyProfiles(verify);
}
int32_t TEngineAdapter::GetFitTemperature() const {
    return mEngine->GetFitTemperature();
}
int TEngineAdapter::ReconfigureAmpRestore() {
    return ReconfigureAmpRestoreOf(*mEngine);
}
int TEngineAdapter::LinearCheck(int32_t temperature, bool flag) {
    return LinearCheckOf(*mEngine, temperature, flag);
}
int TEngineAdapter::MeasureGainRange() {
    return MeasureGainRangeOf(*mEngine);
}
int TEngineAdapter::MeasureTemperatureVariance() {
    return MeasureTemperatureVarianceOf(*mEngine);
}
int TEngineAdapter::CalculateCoefficients() {
    return mEngine->CalculateCoefficients();
}
int TEngineAdapter::WriteCoefficients() {
    return WriteCoefficientsOf(*mEngine);
}
int TEngineAdapter::SwitchLEDsOff() {
    return SwitchLEDsOffOf(*mEngine);
}
int TEngineAdapter::RestoreOriginalAmpRestoreValues() {
    return RestoreOriginalAmpRestoreValuesOf(*mEngine);
}
void TEngineAdapter::WriteReport(std::ostream& stream) const {
    // The report's content comes from the engine's stream insertion operator, so a change of
    // format belongs there.
    stream << *mEngine;
}
