// The per-camera tables that the camera device family shares: eight entries each, indexed by
// camera index, written by the device of that index and its threads and read by its event handler
// and the API layer. They are plain data without a lock (but the slot's acquisition event, which
// the device threads set while ShutDown detaches it): each field has one writer at a time. A
// word that an event handler writes while API calls read it goes only through the shared-word
// helpers (SharedWord.h), and the progress pair only through the progress functions below.
#pragma once

#include <array>
#include <cstdint>

#include "device/FrameDoneEvent.h"
#include "device/FrameListenerSlot.h"
#include "device/WindowMessages.h"
#include "util/Event.h"

class Device;
class IDeviceHeadController;
class TCircularBuffer;

namespace OrvelDevice {

inline constexpr uint32_t kCameraCount = 8;

// Positions of the message ids in CameraNotifyRecord::messageIds.
enum class TCameraMessage : size_t {
    MicroBackgroundCalculation,  // "PERAN_MICROBGCALCULATION"
    AbortAcquisition,            // "PERAN_ABORTACQUISITION"
    PostMicroMessage,            // "PERAN_POSTMICROMESSAGE"
    SpoolOverflow,               // "ORVEL_SPOOLOVERFLOW"
    PhosphorFlag,                // "ORVEL_PHOSPHORFLAG"
    TecOverFlag,                 // "ORVEL_TECOVERFLAG"
    FrontEndOverFlag,            // "ORVEL_FRONTENDOVERFLAG"
};

inline constexpr std::array<const char*, 7> kCameraMessageNames{
    "PERAN_MICROBGCALCULATION", "PERAN_ABORTACQUISITION", "PERAN_POSTMICROMESSAGE",
    "ORVEL_SPOOLOVERFLOW",      "ORVEL_PHOSPHORFLAG",     "ORVEL_TECOVERFLAG",
    "ORVEL_FRONTENDOVERFLAG",
};

// The camera's notification record.
struct CameraNotifyRecord {
    uint32_t reserved0 = 0;
    OrvelPlatform::TWindowHandle clientWindow = 0;
    uint32_t clientThreadId = 0;
    std::array<uint32_t, 7> messageIds{};  // by TCameraMessage
    int32_t ddgBoard = -1;
    uint32_t productId = 0;
    int16_t ddgAddress = 0;
    double gateDelay = 0.0;
    double gateWidth = 0.0;
    uint32_t stepDelay = 0;
    uint32_t delayStep = 0;
    uint32_t stepWidth = 0;
    uint32_t ddgType = 0;
    uint32_t frameLimitMode = 0;
    uint32_t framesPerImage = 0;    // acquisition parameter word 0
    uint32_t seriesLength = 0;      // acquisition parameter word 1: images in the series
    int32_t framesPerTransfer = 0;  // acquisition parameter word 6
    uint32_t controllerOption = 0;  // 5 enables the per-image delay-generator stepping
    uint32_t metadataFlag = 0;
    std::array<uint32_t, 2> signalOnFramesFlags{};
    uint32_t phosphorFlag = 0;
    uint32_t tecFlag = 0;
    uint32_t frontEndFlag = 0;
    uint32_t usbStatusWord = 0;
    uint32_t lastStatusCode = 0;
    int32_t imagesCompleted = 0;  // through LoadAcquisitionProgress and the stores below
    int32_t framesIntoImage = 0;  // through LoadAcquisitionProgress and the stores below
    OrvelUtility::TWaitHandle driverEvent;
    OrvelUtility::TWaitHandle commsLostEvent;
    OrvelUtility::TWaitHandle usbEventB;
    OrvelUtility::TWaitHandle acquisitionEvent;
    OrvelUtility::TWaitHandle frameConditionEvent;
    OrvelUtility::TWaitHandle phosphorEvent;
    OrvelUtility::TWaitHandle tecEvent;
    OrvelUtility::TWaitHandle frontEndEvent;
    uint32_t stepFunction = 0;  // 0 constant, 1 exponential, 2 logarithmic, 3 linear
    double coefficientA = 1.0;
    double coefficientB = 1.0;
    IDeviceHeadController* headController = nullptr;
    uint32_t reserved1 = 0;
    uint32_t acquisitionMode = 0;  // acquisition parameter word 2
    uint32_t triggerMode = 0;      // 0 internal trigger
    uint32_t reserved2 = 0;
    uint32_t reportMode = 0;  // 0: every frame is reported; otherwise only completed images
    uint32_t frontEndCounter = 0;
    uint8_t flagA = 0;
    uint8_t doubleStepping = 0;
    uint8_t flagB = 0;
    TFrameDoneEvent acquisitionDoneEvent;  // the slot's acquisition event
};

// The ten driver events of a camera, made by its event handler and closed by its device.
using CameraEventSet = std::array<OrvelUtility::TWaitHandle, 10>;

struct SpoolRecord {
    std::array<char, 280> path{};
    uint32_t status = 0;
    uint32_t mode = 0;
    uint32_t value = 0;
    uint32_t enabled = 0;
    uint32_t full = 0;
};

struct FrameCallbackRecord {
    // Cleared before its ring goes: no device thread counts into it afterwards.
    TFrameListenerSlot frameListener;
    std::array<uint32_t, 2> wordsA{};
    OrvelUtility::TOrvelEvent* exitDoneEvent = nullptr;
    OrvelUtility::TOrvelEvent* handlerIdleEvent = nullptr;
    std::array<uint32_t, 7> wordsB{};
    uint8_t handlerExited = 0;
};

struct TemperatureSetPointRecord {
    int32_t setPoint = -999;  // -999: none
    int32_t companionValue = 0;
    int32_t active = 0;  // 0 while the set point is -999, else 1
};

// The event handler's arguments: the device's driver handle and the camera index.
struct EventHandlerArguments {
    intptr_t deviceHandle = -1;
    uint32_t cameraIndex = 0;
};

struct CameraWords {
    uint16_t acquisitionStatus = 0;  // written by the notification routine
    uint16_t temperatureStatus = 0;  // written by the notification routine
    uint32_t lastFrameCounter = 0;
    uint32_t acquiring = 0;
    uint32_t frontEndResetCount = 0;
    EventHandlerArguments eventHandlerArguments;
};

// A camera's acquisition progress as its event handler last reported it.
struct AcquisitionProgress {
    int32_t imagesCompleted = 0;
    int32_t framesIntoImage = 0;
};

// The progress pair of the camera's notification record, read and written under the camera's
// progress lock, so a reader always sees both words of one report.
AcquisitionProgress LoadAcquisitionProgress(uint32_t cameraIndex);
void StoreAcquisitionProgress(uint32_t cameraIndex, AcquisitionProgress progress);
// Keeps the frames into the image as they are.
void StoreImagesCompleted(uint32_t cameraIndex, int32_t imagesCompleted);

// The entries of camera `cameraIndex` (0 to 7); std::out_of_range for any other index.
CameraNotifyRecord& NotifyRecord(uint32_t cameraIndex);
CameraEventSet& EventSet(uint32_t cameraIndex);
SpoolRecord& Spool(uint32_t cameraIndex);
FrameCallbackRecord& FrameCallback(uint32_t cameraIndex);
TemperatureSetPointRecord& TemperatureSetPoint(uint32_t cameraIndex);
CameraWords& Words(uint32_t cameraIndex);
// The device of the camera, or null.
Device*& DeviceTableEntry(uint32_t cameraIndex);

}  // namespace OrvelDevice
