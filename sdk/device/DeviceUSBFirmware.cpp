// Firmware and FPGA loading of the USB camera device: the FX2 download of Intel HEX records (with
// the built-in loader for memory above 0x2000), the FX3 download of a "CY" boot image, the wait
// for the camera to come back on the bus, and the programming of the FPGA configuration memory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/DeviceUSB.h"
#include "device/DeviceUSBBootImage.h"
#include "device/DeviceUSBHexRecord.h"
#include "device/DeviceUSBLoaderImage.h"
#include "device/DeviceUSBRequests.h"
#include "device/USBCameraEnumerator.h"
#include "device/UsbTrace.h"
#include "util/CaseInsensitivePath.h"
#include "util/Clock.h"
#include "util/EmbeddedArchive.h"
#include "util/Progress.h"
#include "util/SystemSettings.h"

using OrvelUtility::TAutoOrvelCriticalSection;

namespace {

constexpr uint16_t kMinimumPollingFirmware = 3;
constexpr uint16_t kMaximumPollingFirmware = 0x7FFF;
constexpr uint32_t kLoaderStartWaitMs = 100;
constexpr uint32_t kReenumerationWaitMs = 1000;
// Both download paths sleep for at most 5000 ms between counts: 500 times 10 ms for the FX2, 20
// times 250 ms for the FX3. The re-enumeration wait comes before that.
constexpr uint32_t kFx2CountPeriodMs = 10;
constexpr uint32_t kFx2CountTries = 500;
constexpr uint32_t kFx3CountPeriodMs = 250;
constexpr uint32_t kFx3CountTries = 20;
constexpr uint8_t kHoldCpu = 1;
constexpr uint8_t kRunCpu = 0;
constexpr uint16_t kFx3ProductIds[] = {18, 22, 243};
constexpr int32_t kLongEraseStatus = 22;
constexpr uint32_t kLongEraseSeconds = 120;
constexpr uint32_t kShortEraseSeconds = 10;
constexpr uint32_t kFpgaBlockBytes = 32768;
constexpr uint32_t kBootSteps = 10;
constexpr uint32_t kBootStepMs = 500;
constexpr uint32_t kPinAttempts = 2;
constexpr uint32_t kPinStepsPerAttempt = 10;
constexpr uint32_t kPinStepMs = 100;

void TraceLoad(const std::string& text) {
    OrvelUsb::Trace(OrvelLog::Severity::debug, "LoadFile", text);
}

// Text beyond 599 characters is cut off, so a long path shortens the trace line and cannot overrun
// the buffer. The values go through C variable arguments: each must match its format specifier,
// and a string must be passed as a non-null char pointer, which is why LoadFile substitutes
// "NULL".
std::string Printed(const char* format, auto... values) {
    char text[600];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

uint32_t SupportedCameraCount() {
    return TUSBCameraEnumerator::GetInstance().GetNumberOfCameras();
}

// The firmware file as a stream: from disk when "TryDir" asks for it and the file opens there
// (under its own name, or in the alternate directory), else the archive member of the same name.
// The archive member is handed back to the archive when the stream goes.
class TFirmwareStream {
public:
    TFirmwareStream(const char* fileName, const char* alternatePath, const char* iniPath) {
        if (fileName == nullptr) {
            return;
        }
        // The disk is searched before the TryDir setting is read; with the setting off, the opened
        // file is dropped and the archive is used. A null file name returns earlier and leaves
        // mStream empty, so Good() gives null and LoadFile keeps kFileNotOpened.
        std::unique_ptr<std::istream> disk = OpenOnDisk(fileName, alternatePath);
        if (TSystemSettings(iniPath).GetTryDir() && disk && disk->good()) {
            mStream = std::move(disk);
            return;
        }
        mStream = OpenEmbeddedConfigFile("ConfigFiles", fileName);
        mFromArchive = mStream != nullptr;
    }
    ~TFirmwareStream() {
        // This body runs before mStream is destroyed, so the archive is handed a pointer that is
        // still live. A disk stream never goes to the archive.
        if (mFromArchive) {
            CloseEmbeddedConfigFile(mStream.get());
        }
    }
    TFirmwareStream(const TFirmwareStream&) = delete;
    TFirmwareStream& operator=(const TFirmwareStream&) = delete;

    // The stream when it is there and readable, else null.
    std::istream* Good() const { return mStream && mStream->good() ? mStream.get() : nullptr; }

private:
    // A path longer than the 260 characters of a configuration path is not looked for.
    static std::unique_ptr<std::istream> OpenPath(const std::string& path) {
        if (path.size() > DeviceUSB::kMaxPathLength) {
            return nullptr;
        }
        const auto found = OrvelPlatform::FindFileIgnoringCase(path);
        if (!found) {
            return nullptr;
        }
        auto stream = std::make_unique<std::ifstream>(*found, std::ios::binary);
        return stream->good() ? std::move(stream) : nullptr;
    }

    static std::unique_ptr<std::istream> OpenOnDisk(const char* fileName,
                                                    const char* alternatePath) {
        std::unique_ptr<std::istream> stream = OpenPath(fileName);
        if (stream || alternatePath == nullptr) {
            return stream;
        }
        std::string path = alternatePath;
        // A separator is added only where one is missing: "fw" and "a.hex" give "fw/a.hex", while
        // "fw/" stays as it is. An empty alternate path gets none, since a lone "/" would turn the
        // name into a path from the root.
        if (!path.empty() && path.back() != '\\' && path.back() != '/') {
            path += '/';
        }
        return OpenPath(path + fileName);
    }

    std::unique_ptr<std::istream> mStream;
    bool mFromArchive = false;
};

}  // namespace

bool DeviceUSB::IsFX3Product(uint16_t productId) {
    return std::ranges::find(kFx3ProductIds, productId) != std::end(kFx3ProductIds);
}

int32_t DeviceUSB::LoadFile(const char* fileName, const char* alternatePath) {
    int32_t result = kFileNotOpened;
    TraceLoad(Printed("Params: filename[ %s ] AlternatePath[ %s ]\n",
                      fileName != nullptr ? fileName : "NULL",
                      alternatePath != nullptr ? alternatePath : "NULL"));
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t firmwareVersion = 0;
    uint16_t usbVersion = 0;
    GetDeviceDetails(vendorId, productId, firmwareVersion, usbVersion);
    TraceLoad(Printed("VendId[ %u ] ProdId[ %u ] FWVer[ %u ]\n", unsigned{vendorId},
                      unsigned{productId}, unsigned{firmwareVersion}));
    const bool fx3 = IsFX3Product(productId);
    // An FX2 camera with firmware version 3 to 0x7FFF is told to stop polling before its memory is
    // rewritten; versions 2 or 0x8000 get no such request. The request's result is not looked at,
    // so the download goes ahead either way.
    if (!fx3 && firmwareVersion >= kMinimumPollingFirmware &&
        firmwareVersion <= kMaximumPollingFirmware) {
        TraceLoad("Stopping Polling for firmware\n");
        uint8_t pollingOff = 0;
        OrvelVendorRequest(OrvelUsb::Request::kPollOnOff, 0, 0, 1, OrvelUsb::kDirectionOut,
                           &pollingOff);
    }

    // This object owns the stream and must stay in scope until the download below is done.
    const TFirmwareStream file(fileName, alternatePath, mHeadController.GetIniPath());
    if (std::istream* const stream = file.Good()) {
        if (fx3) {
            result = DownloadImageFile(*stream);
        } else {
            // The first record of the chain lives here and the others hang from its next pointers,
            // so the whole chain stays valid through DownloadHexRecords. Nothing is sent unless
            // the file was read completely.
            THexRecord head;
            result = ReadHexFile(*stream, head);
            if (result == kFirmwareLoaded) {
                result = DownloadHexRecords(head);
            }
        }
    }
    TraceLoad(Printed("Result: i_ret[ %d ]\n", result));
    return result;
}

// True once the count of supported cameras is back at `keptCount`, counting again every
// `periodMs` up to `tries` times.
bool DeviceUSB::WaitForCameraCount(uint32_t keptCount, uint32_t periodMs, uint32_t tries) const {
    // Counts before the first sleep and again after each one, so 500 tries mean up to 501 counts.
    // The test is for equality: a count above keptCount keeps the loop waiting too.
    uint32_t count = SupportedCameraCount();
    for (uint32_t wait = 0; count != keptCount && wait < tries; ++wait) {
        SleepMilliseconds(periodMs);
        count = SupportedCameraCount();
    }
    return count == keptCount;
}

int32_t DeviceUSB::DownloadHexRecords(const THexRecord& head) {
    // Counted while the camera is still on the bus, before its CPU is touched, so that the final
    // wait knows which count to expect.
    const uint32_t keptCount = SupportedCameraCount();
    bool ended = false;
    bool external = false;
    // One pass over the chain, before anything is sent, finds out whether a non-data record closes
    // it and whether any data record ahead of that one lies above 0x2000. A chain without a
    // closing record is refused with the camera untouched.
    for (const THexRecord* record = &head; record != nullptr; record = record->next.get()) {
        if (record->type != THexRecord::kDataType) {
            ended = true;
            break;
        }
        external = external || record->address > OrvelUsb::kFx2InternalMemoryEnd;
    }
    if (!ended) {
        return kHexMalformed;
    }
    // External records must go first: they are written by the loader, which has to be running in
    // the FX2's RAM. The internal records are written afterwards with the CPU held, because they
    // may overwrite the loader itself.
    if (external) {
        if (const int32_t loader = StartFx2Loader(); loader != kFirmwareLoaded) {
            return loader;
        }
        if (const int32_t written = WriteFx2Records(head, true); written != kFirmwareLoaded) {
            return written;
        }
    }
    if (ResetFX2(kHoldCpu) != kSuccess) {
        return kCpuControlFailed;
    }
    if (const int32_t written = WriteFx2Records(head, false); written != kFirmwareLoaded) {
        return written;
    }
    if (ResetFX2(kRunCpu) != kSuccess) {
        return kCpuControlFailed;
    }
    // The restarted camera needs time to leave the bus. Counting at once could still find the old
    // device and report success before the new firmware has come up.
    SleepMilliseconds(kReenumerationWaitMs);
    return WaitForCameraCount(keptCount, kFx2CountPeriodMs, kFx2CountTries) ? kFirmwareLoaded
                                                                            : kFx2NotBack;
}

// Puts the built-in loader into the FX2's RAM, starts it and asks it whether it runs.
int32_t DeviceUSB::StartFx2Loader() {
    if (ResetFX2(kHoldCpu) != kSuccess) {
        return kCpuControlFailed;
    }
    for (const TLoaderRecord& record : Fx2LoaderImage()) {
        std::array<uint8_t, TLoaderRecord::kDataSize> bytes = record.data;
        if (OrvelVendorRequest(OrvelUsb::Request::kFirmwareLoad, record.address, 0, record.length,
                               OrvelUsb::kDirectionOut, bytes.data()) != kSuccess) {
            return kMemoryWriteFailed;
        }
    }
    if (ResetFX2(kRunCpu) != kSuccess) {
        return kCpuControlFailed;
    }
    // The loader gets 100 ms to start before it is queried. A failed query and an answer of 0 give
    // different codes; any other answer counts as running.
    SleepMilliseconds(kLoaderStartWaitMs);
    uint8_t answer = 0;
    if (OrvelVendorRequest(OrvelUsb::Request::kLoaderQuery, 0, 0, 1, OrvelUsb::kDirectionIn,
                           &answer) != kSuccess) {
        return kLoaderQueryFailed;
    }
    return answer == 0 ? kLoaderAnsweredZero : kFirmwareLoaded;
}

// The data records of one memory region, in chain order: external ones through the loader
// (0xA3), internal ones (load address at most 0x2000) with FW_UP/DNLD.
int32_t DeviceUSB::WriteFx2Records(const THexRecord& head, bool external) {
    const uint8_t request =
        external ? OrvelUsb::Request::kLoaderWriteExternal : OrvelUsb::Request::kFirmwareLoad;
    for (const THexRecord* record = &head;
         record != nullptr && record->type == THexRecord::kDataType; record = record->next.get()) {
        // Only the load address decides the region: 0x2000 belongs to the internal pass and 0x2001
        // to the external one, so the two passes together write each data record once.
        if ((record->address > OrvelUsb::kFx2InternalMemoryEnd) != external) {
            continue;
        }
        std::copy_n(record->data.begin(), record->length, mBlockBuffer.begin());
        if (OrvelVendorRequest(request, record->address, 0, record->length, OrvelUsb::kDirectionOut,
                               mBlockBuffer.data()) != kSuccess) {
            return external ? kExternalWriteFailed : kMemoryWriteFailed;
        }
    }
    return kFirmwareLoaded;
}

int32_t DeviceUSB::WriteImageSection(const uint8_t* data, uint32_t byteCount, uint32_t address) {
    for (uint32_t offset = 0; offset < byteCount; offset += OrvelUsb::kFx3ChunkSize) {
        const uint32_t chunk = std::min(byteCount - offset, OrvelUsb::kFx3ChunkSize);
        std::copy_n(data + offset, chunk, mBlockBuffer.begin());
        // The chunk's address is added up in 32 bits before it is split into value (low half) and
        // index (high half), so a carry reaches the index: 0x4001F000 plus offset 0x1000 is
        // 0x40020000, sent as value 0 and index 0x4002.
        const uint32_t target = address + offset;
        if (OrvelVendorRequest(OrvelUsb::Request::kFirmwareLoad,
                               static_cast<uint16_t>(target & 0xFFFF),
                               static_cast<uint16_t>(target >> 16), chunk, OrvelUsb::kDirectionOut,
                               mBlockBuffer.data()) != kSuccess) {
            return kMemoryWriteFailed;
        }
    }
    return kFirmwareLoaded;
}

// A section longer than the loader's section buffer is refused as a bad image rather than read
// past the buffer's end.
int32_t DeviceUSB::DownloadImageFile(std::istream& stream) {
    const uint32_t keptCount = SupportedCameraCount();
    TBootImageReader image(stream);
    int32_t result = kFirmwareLoaded;
    TBootImageReader::TStep step = image.Next();
    // The next section is read only after the current one was written. When a write fails, step
    // therefore stays kSection and the write's error code is kept, not replaced by kBootImageBad.
    while (step == TBootImageReader::TStep::kSection && result == kFirmwareLoaded) {
        result = WriteImageSection(image.Section().data(),
                                   static_cast<uint32_t>(image.Section().size()), image.Address());
        if (result == kFirmwareLoaded) {
            step = image.Next();
        }
    }
    if (result == kFirmwareLoaded && step == TBootImageReader::TStep::kBad) {
        result = kBootImageBad;
    }
    if (result == kFirmwareLoaded) {
        const uint32_t entry = image.Address();
        // A request without data to the entry address makes the FX3 boot loader jump there. Its
        // result is not used; whether the camera returns to the bus decides instead.
        OrvelVendorRequest(OrvelUsb::Request::kFirmwareLoad, static_cast<uint16_t>(entry & 0xFFFF),
                           static_cast<uint16_t>(entry >> 16), 0, OrvelUsb::kDirectionOut, nullptr);
    }
    // The wait also follows a failed download, and a count that does not get back to keptCount
    // replaces any earlier result with kFx3NotBack.
    SleepMilliseconds(kReenumerationWaitMs);
    if (!WaitForCameraCount(keptCount, kFx3CountPeriodMs, kFx3CountTries)) {
        result = kFx3NotBack;
    }
    return result;
}

void DeviceUSB::ReportProgress(TOrvelProgress* progress, int32_t percentage,
                               const char* text) const {
    if (progress != nullptr) {
        progress->Report(percentage, text);
    }
}

bool DeviceUSB::SendFpgaControl(uint8_t request) {
    // PrepareRequest sets up the request that VendorRequest then sends, so the lock must cover
    // both or another thread could change the request in between.
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, request, 0, 0);
    uint32_t transferred = 0;
    return VendorRequest(0, &transferred, nullptr);
}

// The reply byte is cleared before each attempt, so an attempt whose request failed cannot pass
// on the answer of an earlier one.
void DeviceUSB::CheckConfigurationPin(TOrvelProgress* progress) {
    for (uint32_t attempt = 1; attempt <= kPinAttempts; ++attempt) {
        // The lock is held through the attempt's full second of steps, until mReplyByte has been
        // tested, so no other holder of mLock can overwrite the answer. Other requests wait for
        // that long.
        TAutoOrvelCriticalSection guard(&mLock);
        PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kEnbwCnt, 0, 0);
        mReplyByte = 0;
        uint32_t transferred = 0;
        VendorRequest(1, &transferred, &mReplyByte);
        for (uint32_t step = 0; step < kPinStepsPerAttempt; ++step) {
            SleepMilliseconds(kPinStepMs);
            // The first attempt reports 5 to 50 percent and the second 55 to 100: attempt 2 at
            // step 0 gives 100 + 0 - 45 = 55.
            ReportProgress(progress, static_cast<int32_t>(attempt * 50 + step * 5 - 45),
                           "Checking Configuration Pin ...");
        }
        if (mReplyByte == 1) {
            return;
        }
    }
}

void DeviceUSB::ProgramFPGA(const char* fileName, TOrvelProgress* progress) {
    std::error_code error;
    if (fileName == nullptr || !std::filesystem::exists(fileName, error)) {
        return;
    }
    // The result of the status read is not checked; if headStatus stays 0, the short erase time of
    // 10 seconds applies.
    int32_t headStatus = 0;
    ReadHeadStatus(headStatus);
    const uint32_t eraseSeconds =
        headStatus == kLongEraseStatus ? kLongEraseSeconds : kShortEraseSeconds;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        return;
    }
    std::vector<uint8_t> image(kFpgaImageLimit);
    file.read(reinterpret_cast<char*>(image.data()), kFpgaImageLimit);
    // A file shorter than the buffer ends the read early, so gcount, not the buffer size, tells
    // how many bytes are to be programmed.
    const auto imageBytes = static_cast<uint32_t>(file.gcount());
    if (imageBytes == 0) {
        return;
    }

    const uint32_t erasePasses = mTirelFlags[CameraIndex()] != 0 ? 2 : 1;
    bool erased = false;
    for (uint32_t pass = 0; pass < erasePasses; ++pass) {
        // Each pass overwrites erased, so the last pass decides whether blocks are sent later. The
        // erase is given a fixed time and not queried: with 120 seconds and two passes the caller
        // is blocked for 240 seconds, and the percentage starts over in the second pass.
        erased = SendFpgaControl(OrvelUsb::Request::kVrUpload);
        for (uint32_t second = 1; second <= eraseSeconds; ++second) {
            SleepMilliseconds(1000);
            ReportProgress(progress, static_cast<int32_t>(second * 100 / eraseSeconds),
                           "Erasing FPGA ...");
        }
    }
    bool started = false;
    {
        // The outer guard keeps other requests from coming between these two. SendFpgaControl
        // takes mLock again, so the lock must allow the same thread to enter twice. Only the first
        // request's result decides whether blocks are sent.
        TAutoOrvelCriticalSection guard(&mLock);
        started = SendFpgaControl(OrvelUsb::Request::kRwEeprom);
        SendFpgaControl(OrvelUsb::Request::kRwEeprom);
    }
    SleepMilliseconds(1000);

    for (uint32_t offset = 0; offset < imageBytes; offset += kFpgaBlockBytes) {
        const uint32_t block = std::min(imageBytes - offset, kFpgaBlockBytes);
        if (erased && started) {
            BulkTransferOut(image.data() + offset, block);
        }
        // The product is formed in 64 bits because 100 times the byte count passes 32 bits from
        // 42949673 bytes on. An image of 100000 bytes goes out as three blocks of 32768 and one of
        // 1696, reported as 32, 65, 98 and 100 percent.
        ReportProgress(progress, static_cast<int32_t>(uint64_t{offset + block} * 100 / imageBytes),
                       "Programming FPGA ...");
    }
    SendFpgaControl(OrvelUsb::Request::kRwFullE);
    for (uint32_t step = 1; step <= kBootSteps; ++step) {
        SleepMilliseconds(kBootStepMs);
        ReportProgress(progress, static_cast<int32_t>(step * 10), "Booting EEPROM ...");
    }
    // Runs after the 5 seconds of boot steps. The pin's answer only ends the check early; it is
    // not returned, and the progress goes back to 0 either way.
    CheckConfigurationPin(progress);
    ReportProgress(progress, 0, "");
}
