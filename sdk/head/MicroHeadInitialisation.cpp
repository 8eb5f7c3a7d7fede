// Head set-up steps of the camera initialisation: the frame-counter behaviour from the head's
// model and firmware, the DMA size the PCI driver must reserve, the controller's operation code,
// the external delay generator of an intensified head, and the status block length of frames.
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "device/Device.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "platform/RegistryStore.h"
#include "settings/CameraCapabilities.h"

namespace {

// Performs separate set-up steps for a camera: it decides whether the frame counter wraps, raises
// the DMA size in the registry, sends the controller option, records an external delay generator
// and sets the frame status block length. The wrap flag and the block length both depend on the
// head model and front-end board id. Delay generator data is kept per camera outside the Micro
// object, so it can be queried by camera index.
constexpr const char* kMakerParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters";
constexpr const char* kOemParametersKey = "SYSTEM\\CurrentControlSet\\Services\\oemWDM\\Parameters";
constexpr const char* kDMASizeValue = "DMASizeBYTES";
constexpr uint32_t kCommandControllerOption = 24;
constexpr uint16_t kFirstWrapFreeBuild = 437;

struct TDelayGeneratorName {
    const char* name;
    uint32_t code;
};

constexpr std::array<TDelayGeneratorName, 3> kDelayGeneratorNames{{
    {"DG535", 0},
    {"9650A", 1},
    {"DDG", 3},
}};
// Used for a null name and for any name that is not in the table.
constexpr uint32_t kOtherDelayGenerator = 2;

// Per camera: the external delay generator's board number and address (none configured).
std::array<std::atomic<int32_t>, Micro::kCameraCount> gDelayGeneratorBoards{-1, -1, -1, -1,
                                                                            -1, -1, -1, -1};
std::array<std::atomic<int16_t>, Micro::kCameraCount> gDelayGeneratorAddresses{};

// A key opens when it exists (the store has no separate open).
bool KeyExists(const OrvelPlatform::TRegistryStore& registry, const std::string& path) {
    // Splits the path at its last backslash and looks for the final part among the parent's
    // subkeys. Case is ignored, as registry key names are not case-sensitive.
    const std::size_t separator = path.rfind('\\');
    const std::string parent = path.substr(0, separator);
    const std::string name = path.substr(separator + 1);
    for (const std::string& subkey : registry.SubkeyNames(parent)) {
        // The sizes must match first, because std::equal reads as many characters from the name as
        // the subkey has.
        if (subkey.size() == name.size() &&
            std::equal(subkey.begin(), subkey.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool Micro::UpdateFirmwareFeatureFlag() {
    const int32_t boardId = GetFrontEndBoardId();
    // A model that matches none of the tests below keeps a wrapping counter. The tests form a
    // chain, so the first match decides.
    bool wraps = true;
    if (IsKCB33Controller()) {
        uint16_t version = 0;
        uint16_t build = 0;
        // Asked of the head: at the first device initialisation nothing has stored it yet.
        GetHeadFirmwareVersion(version, build);
        // Both conditions are needed: board 7 with build 436 still wraps. A failed version query
        // leaves build 0 and therefore also counts as wrapping.
        wraps = !(boardId >= 7 && build >= kFirstWrapFreeBuild);
    } else if (IsVexaUltraOrKolmL() || IsOvida()) {
        wraps = false;
    } else if (IsUSBPlatformProduct()) {
        wraps = boardId < 7;
    } else if (IsProductID1()) {
        wraps = boardId < 8;
    } else if (IsClassicPCIController()) {
        wraps = false;
    }
    mbFrameCounterWrap = wraps;
    return wraps;
}

int32_t Micro::UpdateDMASizeInRegistry(uint32_t size) {
    // A size that is already covered is returned unchanged and the registry is not touched.
    // Otherwise the return value is a registry result, so callers must tell the two meanings
    // apart.
    if (static_cast<double>(size) <= miDMASize) {
        return static_cast<int32_t>(size);
    }
    const OrvelPlatform::TRegistryStore registry;
    std::string key = kMakerParametersKey;
    // The OEM key is tried only when the first one is missing. With neither present nothing is
    // written.
    if (!KeyExists(registry, key)) {
        key = kOemParametersKey;
        if (!KeyExists(registry, key)) {
            return OrvelPlatform::RegistryResult::kNotFound;
        }
    }
    return registry.WriteDword(key, kDMASizeValue, size);
}

uint32_t Micro::SetControllerOption(int32_t value) {
    TMailboxRecord command;
    TMailboxRecord reply;
    command.command = kCommandControllerOption;
    command.p1 = static_cast<uint32_t>(value);
    const uint32_t result = ExecuteMailboxCommand(command, reply);
    // The device object receives the value even if the mailbox command failed; the returned result
    // is that of the command alone.
    if (mp_device) {
        mp_device->SetControllerOption(static_cast<uint32_t>(value));
    }
    return result;
}

uint32_t Micro::DelayGeneratorTypeCode(const char* name) {
    if (name == nullptr) {
        return kOtherDelayGenerator;
    }
    for (const TDelayGeneratorName& known : kDelayGeneratorNames) {
        // The match is exact and case-sensitive: "DDG" gives 3, but "ddg" gives 2.
        if (std::strcmp(known.name, name) == 0) {
            return known.code;
        }
    }
    return kOtherDelayGenerator;
}

uint32_t Micro::SetDelayGeneratorType(int32_t board, int16_t address, const char* name) {
    const auto slot = static_cast<std::size_t>(miCameraIndex);
    // Recorded before the device check, so HasExternalDelayGenerator can be true although this
    // call returned kNotReachable.
    gDelayGeneratorBoards[slot] = board;
    gDelayGeneratorAddresses[slot] = address;
    if (!mp_device) {
        return kNotReachable;
    }
    return mp_device->SetDelayGeneratorType(board, address, DelayGeneratorTypeCode(name));
}

bool Micro::HasExternalDelayGenerator(int32_t cameraIndex) {
    if (cameraIndex < 0 || cameraIndex >= kCameraCount) {
        return false;
    }
    const auto slot = static_cast<std::size_t>(cameraIndex);
    // The initial values, board -1 and address 0, both mean not configured. Board 0 is valid,
    // address 0 is not.
    return gDelayGeneratorBoards[slot] >= 0 && gDelayGeneratorAddresses[slot] > 0;
}

uint32_t Micro::GetFrameStatusBlockLength() const {
    if (IsOvida()) {
        return 40;
    }
    if (IsBrenta()) {
        if (GetFrontEndBoardId() != 20) {
            return 0;
        }
        // On board 20, revision 24 gives 0, revisions 25 and 26 give 72, and 27 gives 82. A
        // revision hidden by the gater option reads as 0 and so gives no block.
        const int32_t revision = GetFrontEndRevision();
        if (revision < 25) {
            return 0;
        }
        return revision <= 26 ? 72 : 82;
    }
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TCameraCapabilities* const capabilities =
        tables != nullptr ? tables->GetCapabilities(miCameraIndex) : nullptr;
    // Missing slot tables or capabilities count as the feature bit being clear, which gives 72.
    return capabilities != nullptr && capabilities->FeatureBit31() ? 96 : 72;
}

void Micro::SetDeviceTimingCode() {
    // Passes the status block length to the device as its metadata block size, and does nothing
    // without a device.
    if (mp_device) {
        mp_device->SetMetaDataBlockSize(GetFrameStatusBlockLength());
    }
}
