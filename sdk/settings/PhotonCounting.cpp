// Photon-counting strategies: the shared settings, the device request of most heads and the
// threshold registers of the newer heads, written and read back.
#include "settings/PhotonCounting.h"

#include <algorithm>
#include <array>
#include <span>

#include "settings/HeadProducts.h"

namespace {

// USB Quell, Vexa Ultra and Kolm-L heads.
constexpr std::array kRegisterThresholdProducts{HeadProducts::kUSBQuell, HeadProducts::kVexaUltra,
                                                HeadProducts::kVexaUltra2, HeadProducts::kKolmL};

// The ids are compared as unsigned values, matching the type Create receives.
bool HoldsThresholdsInRegisters(uint32_t productId) {
    return std::ranges::any_of(kRegisterThresholdProducts, [productId](int32_t id) {
        return static_cast<uint32_t>(id) == productId;
    });
}

// The two bytes of a 16-bit threshold register, low byte first.
std::array<uint8_t, 2> RegisterBytes(int32_t threshold) {
    // For example, 300 is 0x012C and gives the bytes 44 and 1. Bits above the low 16 are dropped.
    return {static_cast<uint8_t>(threshold & 0xFF), static_cast<uint8_t>((threshold >> 8) & 0xFF)};
}

}  // namespace

// --- TPhotonCounting ---

std::unique_ptr<TPhotonCounting> TPhotonCounting::Create(uint32_t productId, const char* name) {
    if (HoldsThresholdsInRegisters(productId)) {
        return std::make_unique<TVexaUltraPhotonCounting>(name);
    }
    return std::make_unique<TGenericPhotonCounting>(name);
}

// A null name keeps the previous one while everything else is still reset. Marking the settings as
// changed makes the next ApplyToHead of a register-based head write them all again.
void TPhotonCounting::Reset(const char* name) {
    SetName(name);
    mbChanged = true;
    mbEnabled = false;
    mbDivisionMode = false;
    ResetDivisions(1);
}

uint32_t TPhotonCounting::ApplyToHead(IPhotonCountingCamera& /*camera*/) {
    return kNotApplied;
}

bool TPhotonCounting::SetName(const char* name) {
    if (name == nullptr) {
        return false;
    }
    // The search stops at the first NUL or after kNameLength characters, so a longer name is cut
    // and needs no terminator within that range. The terminator written below can land at index
    // kNameLength, so maName must hold one character more than that.
    const auto length = static_cast<std::size_t>(std::find(name, name + kNameLength, '\0') - name);
    std::copy_n(name, length, maName.begin());
    maName[length] = '\0';
    return true;
}

void TPhotonCounting::SetEnabled(bool enabled) {
    // Setting the same state again leaves mbChanged alone and so causes no new register writes.
    if (enabled == mbEnabled) {
        return;
    }
    mbEnabled = enabled;
    mbChanged = true;
}

int32_t TPhotonCounting::GetThreshold(uint32_t index) const {
    // The bound is inclusive because n divisions have n + 1 limits: with a maximum of 1, indexes 0
    // and 1 are valid. A negative maximum is raised to 0 before the cast, which would otherwise
    // make it huge.
    const auto maximum = static_cast<uint32_t>(std::max(miMaxDivisionCount, 0));
    if (index > maximum || index >= maThresholds.size()) {
        return 0;
    }
    return maThresholds[index];
}

// One division spans the lowest to the highest threshold. Slots above 1 keep their old contents,
// which SlotOfRegister keeps out of the registers while the division count is 1.
void TPhotonCounting::ResetDivisions(int32_t maxDivisionCount) {
    miDivisionCount = 1;
    maThresholds[0] = kLowestThreshold;
    maThresholds[1] = kHighestThreshold;
    miMaxDivisionCount = maxDivisionCount;
}

// --- TGenericPhotonCounting ---

TGenericPhotonCounting::TGenericPhotonCounting(const char* name) {
    TGenericPhotonCounting::Reset(name);
}

void TGenericPhotonCounting::Reset(const char* name) {
    TPhotonCounting::Reset(name);
    // This has to follow the base reset, which sets the maximum to 1.
    ResetDivisions(kMaxDivisionCount);
}

uint32_t TGenericPhotonCounting::ApplyToHead(IPhotonCountingCamera& camera) {
    // Both switches must be on for a flag of 1. The first two thresholds are passed either way,
    // and the request is made on every call, whatever mbChanged says.
    const int32_t flag = mbEnabled && mbDivisionMode ? 1 : 0;
    return camera.SetDevicePhotonCounting(flag, maThresholds[0], maThresholds[1]);
}

// --- TVexaUltraPhotonCounting ---

TVexaUltraPhotonCounting::TVexaUltraPhotonCounting(const char* name) {
    TVexaUltraPhotonCounting::Reset(name);
}

void TVexaUltraPhotonCounting::Reset(const char* name) {
    TPhotonCounting::Reset(name);
    ResetDivisions(kMaxDivisionCount);
}

uint32_t TVexaUltraPhotonCounting::ApplyToHead(IPhotonCountingCamera& camera) {
    if (!mbChanged) {
        return kHeadHoldsSettings;
    }
    const TScopedHeadBusSelection ownBus(camera);
    // The result of this request is not looked at; only the register steps below decide whether
    // the head holds the settings.
    camera.SetDevicePhotonCounting(0, 0, 0);
    // Each step's outcome goes into its own variable so that a failure does not skip the later
    // steps.
    const bool thresholdsWritten = WriteThresholds(camera);
    const bool divisionWritten =
        camera.I2CWrite(kControlDevice, kDivisionRegister, DivisionRegisterValue()) ==
        IPhotonCountingCamera::kSuccess;
    const bool held = HeadHoldsThresholds(camera);
    // After any failure or mismatch the settings stay marked as changed, so the next call repeats
    // the whole sequence.
    mbChanged = !(thresholdsWritten && divisionWritten && held);
    return mbChanged ? kHeadDiffers : kHeadHoldsSettings;
}

// Registers above the division count take the highest threshold in use.
uint32_t TVexaUltraPhotonCounting::SlotOfRegister(uint32_t index) const {
    // With 2 divisions, registers 0, 1 and 2 take their own slots and register 3 and above repeat
    // slot 2.
    const auto divisions = static_cast<uint32_t>(miDivisionCount);
    return index > divisions ? divisions : index;
}

uint8_t TVexaUltraPhotonCounting::DivisionRegisterValue() const {
    // Either switch being off gives 0, while the threshold registers are still written and
    // compared.
    if (!(mbDivisionMode && mbEnabled)) {
        return 0;
    }
    return static_cast<uint8_t>((miDivisionCount | kDivisionsOn) & 0xFF);
}

// Every register is written even after a failed one, so the head gets as much as it takes.
bool TVexaUltraPhotonCounting::WriteThresholds(IPhotonCountingCamera& camera) const {
    bool written = true;
    for (uint32_t i = 0; i < kThresholdSlots; ++i) {
        const std::array<uint8_t, 2> value = RegisterBytes(maThresholds[SlotOfRegister(i)]);
        const std::array<uint8_t, 3> bytes{static_cast<uint8_t>(kFirstThresholdRegister + i),
                                           value[0], value[1]};
        // The transfer stands before "&& written" on purpose: the other way round, one failure
        // would short-circuit all later writes.
        written = camera.I2CBurstWrite(kControlDevice, bytes) == IPhotonCountingCamera::kSuccess &&
                  written;
    }
    return written;
}

// A read that fails counts as a mismatch: its bytes are not the head's.
bool TVexaUltraPhotonCounting::HeadHoldsThresholds(IPhotonCountingCamera& camera) const {
    bool held = true;
    for (uint32_t j = 0; j < kThresholdSlots; ++j) {
        const std::array<uint8_t, 1> pointer{static_cast<uint8_t>(kFirstThresholdRegister + j)};
        std::array<uint8_t, 2> readBack{};
        // The register number is written first to select what the read returns, so the read is
        // skipped when that write fails.
        const bool read =
            camera.I2CBurstWrite(kControlDevice, pointer) == IPhotonCountingCamera::kSuccess &&
            camera.I2CBurstRead(kControlDevice, readBack) == IPhotonCountingCamera::kSuccess;
        // The expected bytes come from the same slot mapping and byte split as in WriteThresholds,
        // so the two must change together.
        held = read && readBack == RegisterBytes(maThresholds[SlotOfRegister(j)]) && held;
    }
    return held;
}
