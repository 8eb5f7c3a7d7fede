// The head controller's product identification: the product id (from the INI file in demo mode,
// else from the device), the model name of each id and the predicates over the id.
#include <algorithm>
#include <array>
#include <cstring>

#include "device/Device.h"
#include "head/Micro.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/HeadProducts.h"
#include "util/ProfileReader.h"

namespace {

// Answers questions about the attached head from a single number. ReadProductId is where that
// number comes from; ProductId wraps it for callers that need no status, and the predicates
// compare the result with constants, look it up in the lists below or hand it to HeadProducts. The
// id is not kept here, so a predicate reads the INI file or asks the device again when it is
// called. What is stored is maModelName, which SetModelNameFromProductID fills before it asks the
// device about its driver.
struct TProductModelName {
    int32_t productId;
    const char* modelName;
};

constexpr const char* kDefaultModelName = "Orvel Dravo";

// The first entry with the id wins, and an id without an entry gets kDefaultModelName. Two ids may
// share a name, as the Vexa Ultra heads do, so a name does not lead back to one id.
// LoadPatternMemory searches maModelName for the kUSBIntensified text, which also comes from this
// table, so no other entry may contain that text.
constexpr std::array kModelNames{
    TProductModelName{HeadProducts::kBrenta, "Orvel Brenta"},
    TProductModelName{HeadProducts::kTirel, "Orvel Tirel"},
    TProductModelName{HeadProducts::kPemrin, "Orvel Pemrin"},
    TProductModelName{HeadProducts::kUSBIntensified, "Orvel DEV IDIZ"},
    TProductModelName{HeadProducts::kKolm, "Orvel Kolm"},
    TProductModelName{HeadProducts::kYsolt, "Orvel Ysolt"},
    TProductModelName{HeadProducts::kOvida, "Orvel Ovida"},
    TProductModelName{HeadProducts::kUSBQuell, "Orvel USB Quell"},
    TProductModelName{HeadProducts::kVexaUltra, "Orvel Vexa Ultra"},
    TProductModelName{HeadProducts::kVexaUltra2, "Orvel Vexa Ultra"},
    TProductModelName{HeadProducts::kYsoltCCD, "Orvel Ysolt CCD"},
    TProductModelName{HeadProducts::kKolmXL, "Orvel Kolm-XL"},
    TProductModelName{HeadProducts::kKolmL, "Orvel Kolm-L"},
};

// This is the cooler state list below plus the two Vexa Ultra ids; a head whose state is also read
// over I2C belongs in both lists.
constexpr std::array kI2CCoolerProducts{HeadProducts::kYsolt,     HeadProducts::kYsoltCCD,
                                        HeadProducts::kVexaUltra, HeadProducts::kVexaUltra2,
                                        HeadProducts::kOvida,     HeadProducts::kUSBQuell,
                                        HeadProducts::kKolmXL,    HeadProducts::kKolmL};

// Heads whose cooler state is read over I2C (the Vexa Ultra heads read theirs otherwise).
constexpr std::array kI2CCoolerStateProducts{HeadProducts::kYsolt,  HeadProducts::kYsoltCCD,
                                             HeadProducts::kOvida,  HeadProducts::kUSBQuell,
                                             HeadProducts::kKolmXL, HeadProducts::kKolmL};

constexpr std::array kStatusPollProducts{HeadProducts::kVexaUltra2, HeadProducts::kKolmXL,
                                         HeadProducts::kKolmL};

constexpr int32_t kProductID1 = 1;

// The length is deduced from the list, so a list can grow without a change here.
template <std::size_t N>
constexpr bool Contains(const std::array<int32_t, N>& ids, int32_t productId) {
    return std::find(ids.begin(), ids.end(), productId) != ids.end();
}

}  // namespace

uint32_t Micro::GetProductID(int32_t& productId) {
    return ReadProductId(productId);
}

uint32_t Micro::ReadProductId(int32_t& productId) const {
    if (mbDemoMode) {
        // Demo mode succeeds without asking a device, even when there is one; 0 is the default
        // handed over for an id the INI file does not give.
        productId =
            OrvelPlatform::ProfileReader::ReadInt("System", "ProductID", 0, maIniPath.data());
        return kSuccess;
    }
    if (!mp_device) {
        // The id is cleared so that a caller that ignores the status does not go on with an old
        // value.
        productId = 0;
        return kNotReachable;
    }
    return mp_device->GetProductID(productId);
}

int32_t Micro::ProductId() const {
    // The status is dropped, so the start value matters: it is what the caller gets when a failing
    // device call leaves the id alone.
    int32_t productId = 0;
    ReadProductId(productId);
    return productId;
}

// Both outcomes point to a string literal, so the result is never null and the caller must not
// free it.
const char* Micro::ModelNameOfProduct(int32_t productId) {
    const auto found = std::find_if(
        kModelNames.begin(), kModelNames.end(),
        [productId](const TProductModelName& entry) { return entry.productId == productId; });
    return found != kModelNames.end() ? found->modelName : kDefaultModelName;
}

void Micro::SetModelNameOfProduct(int32_t productId) {
    // strncpy puts no terminator after a name that fills its limit, so the zero this fill leaves
    // in the last byte is what ends a truncated name.
    maModelName.fill('\0');
    std::strncpy(maModelName.data(), ModelNameOfProduct(productId), maModelName.size() - 1);
}

// Only a named model can be on the deprecated driver; the default name asks nothing.
bool Micro::SetModelNameFromProductID() {
    const int32_t productId = ProductId();
    SetModelNameOfProduct(productId);
    if (std::strcmp(maModelName.data(), kDefaultModelName) == 0) {
        return false;
    }
    return mp_device && mp_device->IsDeprecatedUSBDriver();
}

void Micro::GetRegisterLimit(int32_t structureVersion, int32_t* length) const {
    // With a null length the id is not read either.
    if (length != nullptr) {
        *length = SpeedRegisterRecords::RegisterLimit(ProductId(), structureVersion);
    }
}

bool Micro::IsKolmXL() const {
    return HeadProducts::IsKolmXL(ProductId());
}

bool Micro::IsKolm() const {
    return HeadProducts::IsKolm(ProductId());
}

bool Micro::IsKolmL() const {
    return HeadProducts::IsKolmL(ProductId());
}

bool Micro::IsVexaUltra() const {
    return HeadProducts::IsVexaUltra(ProductId());
}

bool Micro::IsVexaUltraHead() const {
    return IsVexaUltra();
}

bool Micro::IsVexaUltraModel() const {
    return IsVexaUltra();
}

bool Micro::IsVexaUltraOrKolmL() const {
    // The id is read a second time when the first answer is no; IsVexaUltraOrOvida reads it once
    // and compares twice.
    return IsVexaUltra() || IsKolmL();
}

bool Micro::IsVexaUltraOrOvida() const {
    const int32_t productId = ProductId();
    return HeadProducts::IsVexaUltra(productId) || productId == HeadProducts::kOvida;
}

bool Micro::IsOvida() const {
    return ProductId() == HeadProducts::kOvida;
}

bool Micro::IsUSBQuell() const {
    return HeadProducts::IsUSBQuell(ProductId());
}

bool Micro::IsDEVIDIZ() const {
    return ProductId() == HeadProducts::kUSBIntensified;
}

bool Micro::IsUSBIntensifiedHead() const {
    return IsDEVIDIZ();
}

bool Micro::IsBrenta() const {
    return ProductId() == HeadProducts::kBrenta;
}

bool Micro::IsYsolt() const {
    return ProductId() == HeadProducts::kYsolt;
}

// kVexaUltra alone counts here: kVexaUltra2 gives false although both ids carry the same model
// name.
bool Micro::IsProductID17() const {
    return ProductId() == HeadProducts::kVexaUltra;
}

bool Micro::IsProductID17Head() const {
    return IsProductID17();
}

bool Micro::HasStatusPollThread() const {
    return Contains(kStatusPollProducts, ProductId());
}

bool Micro::HasFPGAImageSizeRegister() const {
    return HasExtendedGainTables();
}

bool Micro::HasI2CCoolerState() const {
    return Contains(kI2CCoolerStateProducts, ProductId());
}

bool Micro::IsYsoltCCD() const {
    return ProductId() == HeadProducts::kYsoltCCD;
}

bool Micro::IsTirelOrPemrin() const {
    return HeadProducts::IsTirelOrPemrin(ProductId());
}

bool Micro::IsProductID1() const {
    return ProductId() == kProductID1;
}

bool Micro::HasI2CCooler() const {
    return Contains(kI2CCoolerProducts, ProductId());
}

bool Micro::IsUSBPlatformProduct() const {
    return HeadProducts::IsUSBPlatformProduct(ProductId());
}

bool Micro::HasPerChannelPreAmpGains(int32_t argument) const {
    return HeadProducts::HasPerChannelPreAmpGains(ProductId(), argument);
}

bool Micro::HasPerSpeedPreAmpGains() const {
    return HeadProducts::HasPerSpeedPreAmpGains(ProductId());
}

bool Micro::HasExtendedGainTables() const {
    return HeadProducts::HasExtendedGainTables(ProductId());
}

bool Micro::IsUSBAndNotProductID1() const {
    // IsUSB comes first, so a head on another interface is not asked for its id.
    return IsUSB() && !IsProductID1();
}

void Micro::GetCameraSerialNumber(int32_t& serialNumber) const {
    serialNumber = IHeadController::GetCameraSerialNumber();
}

// One serial number, whichever interface sets it.
void Micro::SetCameraSerialNumber(int32_t serialNumber) {
    // The qualifier is needed: an unqualified call would find this same method and recurse without
    // end.
    IHeadController::SetCameraSerialNumber(serialNumber);
}
