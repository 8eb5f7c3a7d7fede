// Where an acquisition's images are kept: before each acquisition the head controller builds its
// store in the acquisition memory (every image in memory, a ring, or a series spooled to disk,
// for image files through a spooler control), sizes its work buffers and tells the device the
// acquisition's descriptor and circular buffer.
#include <algorithm>
#include <limits>
#include <memory>

#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "files/SpoolerControl.h"
#include "head/AcquisitionDescriptor.h"
#include "head/Micro.h"
#include "util/ProfileReader.h"
#include "util/ResultCodes.h"
#include "util/SystemMemoryInfo.h"

namespace {

constexpr uint32_t kNoImages = 20004;
constexpr uint32_t kAcquiring = 20072;
constexpr uint32_t kNoStore = 20010;
constexpr uint32_t kSpoolError = 20027;
constexpr uint32_t kSpoolSetupError = 20028;

constexpr int32_t kFixedStore = 0;
constexpr int32_t kCircularStore = 1;
constexpr int32_t kSpoolFits = 5;
constexpr int32_t kSpoolSif = 6;
constexpr int32_t kSpoolTiff = 7;
constexpr int32_t kSif32BitFiles = 0;
constexpr int32_t kSif16BitFiles = 2;
constexpr int32_t kFiles32Bit = 1;
constexpr int32_t kFiles16Bit = 2;
constexpr int32_t kExternalSpoolerFiles = 0;
constexpr int32_t kSifDefaultMaxFileSizeMB = 4096;
constexpr int32_t kTiffDefaultMaxFileSizeMB = 2048;
constexpr float kNoTemperature = -999.0f;

int32_t CreateSpooledStore(TAcqMem& memory, const TAcquisitionPlan& plan, uint32_t pixelsPerImage,
                           int32_t filePixelType, TAcquisitionMemoryStoreListener* listener,
                           TLegacySpooler<uint32_t>* spooler) {
    return memory.CreateSpooledStore32(plan.numberOfImages, pixelsPerImage, plan.accumulations,
                                       plan.spoolPath.c_str(), filePixelType, listener, spooler);
}

int32_t CreateSpooledStore(TAcqMem& memory, const TAcquisitionPlan& plan, uint32_t pixelsPerImage,
                           int32_t filePixelType, TAcquisitionMemoryStoreListener* listener,
                           TLegacySpooler<uint16_t>* spooler) {
    return memory.CreateSpooledStore16(plan.numberOfImages, pixelsPerImage, plan.accumulations,
                                       plan.spoolPath.c_str(), filePixelType, listener, spooler);
}

// The image-file spooler control of the plan's spool type for pixels of type T.
template <typename T>
std::unique_ptr<TSpoolerControl<T>> MakeSpoolerControl(const TAcquisitionPlan& plan,
                                                       uint32_t pixelsPerImage,
                                                       const TAcquisitionSetup& setup,
                                                       int32_t maxFileSizeMB) {
    const char* const stem = plan.spoolPath.c_str();
    const auto imagePixels = static_cast<int32_t>(pixelsPerImage);
    switch (plan.spoolType) {
        case kSpoolFits:
            return std::make_unique<TFitsSpoolerControl<T>>(stem, plan.spoolSetting3, imagePixels,
                                                            setup);
        case kSpoolSif:
            return std::make_unique<TSifSpoolerControl<T>>(stem, imagePixels, setup, maxFileSizeMB);
        default:
            return std::make_unique<TTiffSpoolerControl<T>>(stem, imagePixels, setup, maxFileSizeMB,
                                                            true);
    }
}

// Makes the control's spooler and the store that spools through it. A control that made no
// spooler is deleted.
template <typename T>
uint32_t CreateStoreThroughSpoolerControl(std::unique_ptr<TSpoolerControl<T>>& control,
                                          TAcqMem& memory, const TAcquisitionPlan& plan,
                                          uint32_t pixelsPerImage,
                                          TAcquisitionMemoryStoreListener* listener) {
    const int32_t made = control->CreateSpooler();
    if (made != 0) {
        control.reset();
        return plan.spoolType == kSpoolFits && made == 1 ? kSpoolSetupError : kSpoolError;
    }
    const int32_t stored = CreateSpooledStore(memory, plan, pixelsPerImage, kExternalSpoolerFiles,
                                              listener, control->GetSpooler());
    return stored == TAcqMem::kCreated ? IHeadController::kSuccess : kNoStore;
}

// Bytes of one image in the store the plan asks for.
uint64_t StoredImageBytes(const TAcquisitionPlan& plan, uint32_t pixelsPerImage) {
    return uint64_t{pixelsPerImage} * (plan.store16Bit ? 2 : 4);
}

bool IsImageFileSpoolType(int32_t spoolType) {
    return spoolType == kSpoolFits || spoolType == kSpoolSif || spoolType == kSpoolTiff;
}

}  // namespace

// Saturates: an image too large to count in 32 bits gets no store rather than a small one.
uint32_t Micro::GetStoredImagePixels() const {
    const uint64_t pixels =
        uint64_t{mAcquisitionPlan.imagePixels} + mAcquisitionPlan.extraRowPixels;
    return static_cast<uint32_t>(std::min<uint64_t>(pixels, std::numeric_limits<uint32_t>::max()));
}

bool Micro::HasMemoryForImages(uint64_t availableBytes, uint32_t images, uint64_t imageBytes) {
    return images != 0 && availableBytes / images > imageBytes;
}

uint32_t Micro::WaitForEventHandler() {
    return mp_device ? mp_device->WaitForEventHandler() : kSuccess;
}

uint32_t Micro::PrepareAcquisitionMemory() {
    if (mAcquisitionPlan.numberOfImages == 0 || mAcquisitionPlan.imagePixels == 0) {
        return kNoImages;
    }
    // The device counts frames into the store while it acquires: rebuilding it then would pull
    // the memory from under the device.
    if (mbAcquiring) {
        return kAcquiring;
    }
    // The handler may still count frames into the store this replaces: refused while it is
    // busy, the set-up gives up nothing of the old store.
    if (const uint32_t idle = WaitForEventHandler(); idle != kSuccess) {
        return idle;
    }
    const uint32_t pixelsPerImage = GetStoredImagePixels();
    uint32_t result = CreateAcquisitionStore(pixelsPerImage);
    if (result == kSuccess) {
        ResetTransferPath();
        result = PrepareCorrectionBuffers();
    }
    if (result == kSuccess) {
        result = SendAcquisitionDescriptor();
    }
    if (result == kSuccess) {
        result = AttachCircularBuffer();
    }
    mbAcquisitionPrepared = result == kSuccess;
    if (mbAcquisitionPrepared) {
        mStoredSeries = TStoredSeries{GetPreparedImage()};
    }
    return result;
}

// The device stops counting into the old store before the store goes, and is pointed at the new
// one only once the whole preparation succeeded. A store the memory cannot hold is refused before
// anything of the old one is given up.
uint32_t Micro::CreateAcquisitionStore(uint32_t pixelsPerImage) {
    if (!mp_acqMem || !HasMemoryForPlannedStore(pixelsPerImage)) {
        return kNoStore;
    }
    if (mp_device) {
        mp_device->SetFrameListener(nullptr);
    }
    // From here the last series' images go, whether or not the new store is made.
    if (mStoredSeries) {
        mStoredSeries->imagesHeld = false;
    }
    ReleaseSpoolerControls();
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    int32_t stored = -1;
    if (plan.spoolSetting == 0) {
        if (plan.memoryStoreKind == kFixedStore) {
            stored = CreateFixedStore(pixelsPerImage);
        } else if (plan.memoryStoreKind == kCircularStore) {
            stored = CreateCircularStore(pixelsPerImage);
        }
    } else if (IsImageFileSpoolType(plan.spoolType)) {
        const uint32_t result = CreateImageFileSpooledStore(pixelsPerImage);
        if (result == kSuccess) {
            TAcqMem::DumpToFile(mp_device.get());
        }
        return result;
    } else if (!plan.spoolToMemory) {
        stored = CreateRawSpooledStore(pixelsPerImage);
    } else {
        stored = CreateFixedStore(pixelsPerImage);
    }
    if (stored != TAcqMem::kCreated) {
        return kNoStore;
    }
    // The memory manager's debug log follows the first camera whose store was made.
    TAcqMem::DumpToFile(mp_device.get());
    return kSuccess;
}

// The stores of every image in memory take every image's memory before the first frame: a series
// larger than the memory there is would take the machine down image by image. A series spooled
// to memory is held against the memory a 32-bit status reports.
bool Micro::HasMemoryForPlannedStore(uint32_t pixelsPerImage) const {
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    const TSystemMemoryInfo& memory = *TSystemMemoryInfo::GetInstance();
    const uint64_t imageBytes = StoredImageBytes(plan, pixelsPerImage);
    if (plan.spoolSetting == 0) {
        return plan.memoryStoreKind != kFixedStore ||
               HasMemoryForImages(memory.GetAvailablePhysicalMemory64(), plan.numberOfImages,
                                  imageBytes);
    }
    if (IsImageFileSpoolType(plan.spoolType) || !plan.spoolToMemory) {
        return true;
    }
    return HasMemoryForImages(memory.GetAvailablePhysicalMemory(), plan.numberOfImages, imageBytes);
}

int32_t Micro::CreateFixedStore(uint32_t pixelsPerImage) {
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    if (plan.store16Bit) {
        return mp_acqMem->CreateFixedStore16(plan.numberOfImages, pixelsPerImage,
                                             plan.accumulations, this, nullptr);
    }
    return mp_acqMem->CreateFixedStore32(plan.numberOfImages, pixelsPerImage, plan.accumulations,
                                         this, nullptr);
}

int32_t Micro::CreateCircularStore(uint32_t pixelsPerImage) {
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    if (plan.store16Bit) {
        return mp_acqMem->CreateCircularStore16(pixelsPerImage, plan.accumulations, this);
    }
    return mp_acqMem->CreateCircularStore32(pixelsPerImage, plan.accumulations, this);
}

// Raw spool files hold 32-bit pixels for spool type 0 and 16-bit pixels for type 2 whatever the
// store's width; other types take the store's width.
int32_t Micro::CreateRawSpooledStore(uint32_t pixelsPerImage) {
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    int32_t filePixelType = plan.store16Bit ? kFiles16Bit : kFiles32Bit;
    if (plan.spoolType == kSif32BitFiles) {
        filePixelType = kFiles32Bit;
    } else if (plan.spoolType == kSif16BitFiles) {
        filePixelType = kFiles16Bit;
    }
    if (plan.store16Bit) {
        return CreateSpooledStore(*mp_acqMem, plan, pixelsPerImage, filePixelType, this,
                                  static_cast<TLegacySpooler<uint16_t>*>(nullptr));
    }
    return CreateSpooledStore(*mp_acqMem, plan, pixelsPerImage, filePixelType, this,
                              static_cast<TLegacySpooler<uint32_t>*>(nullptr));
}

// The acquisition memory's store may still write through the controls' spoolers (its dispatch
// thread may be writing one): the images queued for them are written and their series ended,
// then the memory lets go of them, before they go.
void Micro::ReleaseSpoolerControls() {
    if (!mp_spoolerControl && !mp_spoolerControl2) {
        return;
    }
    if (mp_acqMem) {
        mp_acqMem->FinishSpooling();
        mp_acqMem->ReleaseStores();
    }
    mp_spoolerControl.reset();
    mp_spoolerControl2.reset();
}

// The files' headers carry the sensor temperature: as the temperature when it is stable (or
// near its set point), else as the unstabilised temperature.
void Micro::FillSpoolTemperatures() {
    float temperature = -999.0f;
    const uint32_t status = GetTemperature(temperature);
    const bool stable = status == kTemperatureStable || status == kResultSuccess;
    mAcquisitionSetup.mTemperature = stable ? temperature : kNoTemperature;
    mAcquisitionSetup.mUnstableTemperature = stable ? kNoTemperature : temperature;
}

uint32_t Micro::CreateImageFileSpooledStore(uint32_t pixelsPerImage) {
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    FillSpoolTemperatures();
    int32_t maxFileSizeMB = 0;
    if (plan.spoolType == kSpoolSif) {
        maxFileSizeMB = ReadMaxFileSizeMB(kSifDefaultMaxFileSizeMB);
    } else if (plan.spoolType == kSpoolTiff) {
        maxFileSizeMB = ReadMaxFileSizeMB(kTiffDefaultMaxFileSizeMB);
    }
    if (plan.store16Bit) {
        mp_spoolerControl =
            MakeSpoolerControl<uint16_t>(plan, pixelsPerImage, mAcquisitionSetup, maxFileSizeMB);
        return CreateStoreThroughSpoolerControl(mp_spoolerControl, *mp_acqMem, plan, pixelsPerImage,
                                                this);
    }
    mp_spoolerControl2 =
        MakeSpoolerControl<uint32_t>(plan, pixelsPerImage, mAcquisitionSetup, maxFileSizeMB);
    return CreateStoreThroughSpoolerControl(mp_spoolerControl2, *mp_acqMem, plan, pixelsPerImage,
                                            this);
}

int32_t Micro::ReadMaxFileSizeMB(int32_t defaultSizeMB) const {
    return OrvelPlatform::ProfileReader::ReadInt("System", "MaxFileSizeMB", defaultSizeMB,
                                                 maIniPath.data());
}

void Micro::ResetTransferPath() {
    if (mp_device) {
        mp_device->ResetHeadFrameCounter(false);
    }
}

uint32_t Micro::PrepareCorrectionBuffers() {
    const uint32_t pixelsPerImage = GetStoredImagePixels();
    if (int64_t{miCorrectionLength} != int64_t{pixelsPerImage}) {
        mp_correction32.reset();
        mp_correction16.reset();
        mp_correction32 = std::make_unique_for_overwrite<uint32_t[]>(pixelsPerImage);
        mp_correction16 = std::make_unique_for_overwrite<uint16_t[]>(pixelsPerImage);
        miCorrectionLength = static_cast<int32_t>(pixelsPerImage);
    }
    return kSuccess;
}

uint32_t Micro::SendAcquisitionDescriptor() {
    const TAcquisitionPlan& plan = mAcquisitionPlan;
    TAcquisitionDescriptor descriptor;
    descriptor.accumulations = plan.accumulations;
    descriptor.acquisitionMode = static_cast<uint32_t>(plan.acquisitionMode);
    descriptor.timingShift = static_cast<uint32_t>(plan.timingShift);
    descriptor.transferBlockCount = static_cast<uint32_t>(plan.transferBlockCount);
    descriptor.preScans = static_cast<uint32_t>(plan.preScans);
    if (plan.acqMemOverride == 0) {
        TCircularBuffer* const ring = mp_acqMem ? mp_acqMem->GetCircularBuffer() : nullptr;
        descriptor.images = plan.numberOfImages;
        descriptor.circularBuffer = 1;
        descriptor.bufferCapacity = ring != nullptr ? ring->GetCapacity() : 0;
    } else {
        descriptor.images = 1;
        descriptor.circularBuffer = 0;
        descriptor.bufferCapacity = 1;
    }
    return mp_device ? mp_device->SetAcquisitionParameters(descriptor.Words()) : kNotReachable;
}

uint32_t Micro::AttachCircularBuffer() {
    if (mp_device && mp_acqMem) {
        mp_device->SetFrameListener(mp_acqMem->GetCircularBuffer());
    }
    return kSuccess;
}
