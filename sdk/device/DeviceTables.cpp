// The per-camera tables of the camera device family.
#include "device/DeviceTables.h"
#include "util/UntilProcessEnd.h"

#include <mutex>

namespace OrvelDevice {
namespace {

// Keeps all state of the camera family in one object of parallel arrays, where one camera index
// selects the matching entry in each. The accessors hand out references into it, so callers change
// the shared entry itself and no lock covers that access. Only the progress functions lock, with
// one mutex per camera, so cameras do not hold each other up.
struct Tables {
    std::array<CameraNotifyRecord, kCameraCount> notify;
    std::array<CameraEventSet, kCameraCount> events;
    std::array<SpoolRecord, kCameraCount> spool;
    std::array<FrameCallbackRecord, kCameraCount> frameCallbacks;
    std::array<TemperatureSetPointRecord, kCameraCount> setPoints;
    std::array<CameraWords, kCameraCount> words;
    std::array<Device*, kCameraCount> devices{};
    std::array<std::mutex, kCameraCount> progressLocks;
};

// The local static is built on the first call, exactly once even if several threads arrive
// together.
Tables& TheTables() {
    static OrvelUtility::TUntilProcessEnd<Tables> tables;
    return tables.Get();
}

}  // namespace

AcquisitionProgress LoadAcquisitionProgress(uint32_t cameraIndex) {
    const CameraNotifyRecord& record = NotifyRecord(cameraIndex);
    std::lock_guard lock(TheTables().progressLocks.at(cameraIndex));
    // The result is built before the lock is released, so both words belong to one store.
    return {record.imagesCompleted, record.framesIntoImage};
}

// After {2, 5}, storing {3, 0} lets a reader see either pair but never {3, 5}.
void StoreAcquisitionProgress(uint32_t cameraIndex, AcquisitionProgress progress) {
    CameraNotifyRecord& record = NotifyRecord(cameraIndex);
    std::lock_guard lock(TheTables().progressLocks.at(cameraIndex));
    record.imagesCompleted = progress.imagesCompleted;
    record.framesIntoImage = progress.framesIntoImage;
}

// Takes the same lock, so it cannot land between the two writes of StoreAcquisitionProgress.
void StoreImagesCompleted(uint32_t cameraIndex, int32_t imagesCompleted) {
    CameraNotifyRecord& record = NotifyRecord(cameraIndex);
    std::lock_guard lock(TheTables().progressLocks.at(cameraIndex));
    record.imagesCompleted = imagesCompleted;
}

CameraNotifyRecord& NotifyRecord(uint32_t cameraIndex) {
    return TheTables().notify.at(cameraIndex);
}

CameraEventSet& EventSet(uint32_t cameraIndex) {
    return TheTables().events.at(cameraIndex);
}

SpoolRecord& Spool(uint32_t cameraIndex) {
    return TheTables().spool.at(cameraIndex);
}

FrameCallbackRecord& FrameCallback(uint32_t cameraIndex) {
    return TheTables().frameCallbacks.at(cameraIndex);
}

TemperatureSetPointRecord& TemperatureSetPoint(uint32_t cameraIndex) {
    return TheTables().setPoints.at(cameraIndex);
}

CameraWords& Words(uint32_t cameraIndex) {
    return TheTables().words.at(cameraIndex);
}

// Returns the pointer by reference so that a caller can assign or clear the entry; entries start
// as null.
Device*& DeviceTableEntry(uint32_t cameraIndex) {
    return TheTables().devices.at(cameraIndex);
}

}  // namespace OrvelDevice
