// The per-slot tables of the camera API and switching a slot's cooler off.
#include "api/CameraSlots.h"

#include "api/ResultCodes.h"
#include "pattern/PatternGenerator.h"
#include "util/CriticalSection.h"
#include "util/ProcessFrame.h"

std::atomic<int32_t> gCurrentSlot{0};
std::array<std::atomic<TSlotState>, kCameraSlotCount> gSlotState{};
std::array<std::unique_ptr<TAcqData>, kCameraSlotCount> gSlotAcqData;
std::array<std::unique_ptr<TCameraCapabilities>, kCameraSlotCount> gSlotCapabilities;
namespace {

std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount> MakeSlotGenerators() {
    std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount> generators;
    for (std::unique_ptr<IPatternGeneratorProgram>& generator : generators) {
        generator = std::make_unique<TPatternGenerator>();
    }
    return generators;
}

}  // namespace

std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount> gSlotPatternGenerator =
    MakeSlotGenerators();
std::array<TSlotTemperatureRecord, kCameraSlotCount> gSlotTemperature{};
std::array<std::unique_ptr<Micro>, kCameraSlotCount> gSlotMicro;
std::array<bool, kCameraSlotCount> gSlotCoolerOn{};
std::array<TTemperatureThreadSlot, kCameraSlotCount> gTemperatureThreads;

uint32_t CoolerOFFInSlot(int32_t slot) {
    if (slot < 0 || slot >= kCameraSlotCount || !gSlotMicro[static_cast<std::size_t>(slot)]) {
        return kResultNotInitialised;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    gSlotCoolerOn[static_cast<std::size_t>(slot)] = false;
    return kResultSuccess;
}

std::size_t CurrentSlotIndex() {
    const int32_t slot = gCurrentSlot.load();
    // The slot is only ever set to a table index; the clamp keeps a stray value in the tables.
    return slot >= 0 && slot < kCameraSlotCount ? static_cast<std::size_t>(slot) : 0;
}

TSlotState CurrentSlotState() {
    return gSlotState[CurrentSlotIndex()].load();
}

void SetCurrentSlotState(TSlotState state) {
    gSlotState[CurrentSlotIndex()].store(state);
}

Micro* CurrentMicro() {
    return gSlotMicro[CurrentSlotIndex()].get();
}

TAcqData* CurrentAcqData() {
    return gSlotAcqData[CurrentSlotIndex()].get();
}

TCameraCapabilities* CurrentCapabilities() {
    return gSlotCapabilities[CurrentSlotIndex()].get();
}
