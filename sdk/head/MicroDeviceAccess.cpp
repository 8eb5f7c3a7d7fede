// The head controller's access to its device: opening it, the DMA buffer size configured for the
// PCI driver (registry value "DMASizeBYTES"), the acquisition buffer, the driver version and the
// thin forwarders the camera initialisation uses.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/DevicePCI.h"
#include "head/Micro.h"
#include "platform/RegistryStore.h"

namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr const char* kMakerService = "OrvelWDM";
constexpr const char* kOemService = "oemWDM";
constexpr const char* kParametersKey = "Parameters";
constexpr const char* kDMASizeValue = "DMASizeBYTES";
constexpr std::size_t kMaxDMASizeBytes = 256;
constexpr uint32_t kDriverVersionBase = 0x03020000u;

std::array<std::atomic<uint32_t>, Micro::kCameraCount> gDriverVersions{};

// The registry key `parent`\`child`.
std::string SubkeyOf(std::string_view parent, std::string_view child) {
    std::string key;
    key.reserve(parent.size() + 1 + child.size());
    key.append(parent).append(1, '\\').append(child);
    return key;
}

std::string ServiceKeyOf(const char* service) {
    return SubkeyOf(kServicesKey, service);
}

std::string ParametersKeyOf(const char* service) {
    return SubkeyOf(ServiceKeyOf(service), kParametersKey);
}

bool SameIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The key of `service` opens when its "Parameters" key exists.
bool ParametersKeyExists(const OrvelPlatform::TRegistryStore& registry, const char* service) {
    const auto subkeys = registry.SubkeyNames(ServiceKeyOf(service));
    return std::any_of(subkeys.begin(), subkeys.end(), [](const std::string& name) {
        return SameIgnoringCase(name, kParametersKey);
    });
}

}  // namespace

uint32_t Micro::OpenDevice(bool flag) {
    uint32_t result = kSuccess;
    if (!mbDemoMode && !mbDeviceOpen && mp_device) {
        result = mp_device->OpenDeviceStep1();
        if (result == kSuccess) {
            result = mp_device->OpenDriverHandle();
        }
        if (result == kSuccess) {
            result = mp_device->OpenDeviceStep2(flag ? 1 : 0);
        }
        if (result == kSuccess && mp_devicePCI != nullptr) {
            const std::array<uint32_t, 4>& version = mp_devicePCI->CardVersion();
            std::transform(version.begin(), version.end(), maPCIResources.begin(),
                           [](uint32_t value) { return static_cast<int32_t>(value); });
            mbDeviceOpen = true;
        }
    }
    FinishDeviceOpen();
    ReadDMASizeFromRegistry();
    return result;
}

void Micro::FinishDeviceOpen() {
    if (mp_device) {
        mp_device->OpenDeviceStep3();
    }
}

// The value's bytes, as many as it holds up to the 256 the driver's parameter takes, are one
// unsigned little-endian number; a longer value is ignored like a missing one.
void Micro::ReadDMASizeFromRegistry() {
    miDMASize = 0.0;
    const OrvelPlatform::TRegistryStore registry;
    const char* service = kMakerService;
    if (!ParametersKeyExists(registry, service)) {
        service = kOemService;
        if (!ParametersKeyExists(registry, service)) {
            return;
        }
    }
    std::vector<uint8_t> bytes;
    if (registry.ReadBytes(ParametersKeyOf(service), kDMASizeValue, kMaxDMASizeBytes, bytes) !=
        OrvelPlatform::RegistryResult::kSuccess) {
        return;
    }
    double size = 0.0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Zero bytes add nothing; skipping them keeps a place value beyond the double's range
        // (bytes 128 and up) from turning 0 x infinity into NaN.
        if (bytes[i] != 0) {
            size += bytes[i] * std::ldexp(1.0, static_cast<int>(8 * i));
        }
    }
    miDMASize = size;
}

void Micro::StartEventThread() {
    if (mp_device) {
        mp_device->StartEventThread();
    }
}

void Micro::StopEventThread() {
    if (mp_device) {
        mp_device->StopEventThread();
    }
}

uint32_t Micro::AllocateAcquisitionBuffer(uint32_t lineWidth, uint32_t lineCount) {
    if (mbDemoMode) {
        return kSuccess;
    }
    return mp_device ? mp_device->AllocateAcquisitionBuffer(lineWidth, lineCount) : kNotReachable;
}

uint32_t Micro::GetDriverVersion(uint32_t& version) {
    uint32_t build = 0;
    const uint32_t result = mp_device ? mp_device->GetKernelDriverVersion(build) : kNotReachable;
    version = kDriverVersionBase + (build & 0xFFFFu);
    gDriverVersions[static_cast<std::size_t>(miCameraIndex)].store(version);
    return result;
}

uint32_t Micro::GetStoredDriverVersion(int32_t cameraIndex) {
    if (cameraIndex < 0 || cameraIndex >= kCameraCount) {
        return 0;
    }
    return gDriverVersions[static_cast<std::size_t>(cameraIndex)].load();
}

// A spooled series whose images did not all reach the disk ends as a spool error (state 4), so
// the acquisition is stopped and reported instead of running on into a full disk.
int32_t Micro::GetAcquisitionState() {
    constexpr int32_t kSpoolErrorState = 4;
    int32_t state = 0;
    if (mp_device) {
        mp_device->GetAcquisitionState(state);
    }
    if (mp_acqMem && mp_acqMem->GetSpoolWriteFailures() != 0) {
        state = kSpoolErrorState;
    }
    return state;
}

uint32_t Micro::QueryDeviceItem(uint32_t item, uint8_t& value) {
    return mp_device ? mp_device->QueryDeviceItem(item, value) : kNotReachable;
}
