// The head controller's composite writes built on its block write and vendor request: the
// register write, the string write and the opening and closing of the head's protected writes.
#include <algorithm>
#include <array>

#include "head/HeadController.h"
#include "settings/HeadProducts.h"

namespace {

constexpr float kStringByteWaitMs = 10.0f;
constexpr int32_t kHostToDevice = 0;

}  // namespace

uint32_t IHeadController::I2CWrite(uint8_t device, uint8_t reg, uint8_t value) {
    const std::array<uint8_t, 2> bytes{reg, value};
    return I2CBlockWrite(device, bytes);
}

int32_t IHeadController::I2CWriteString(std::span<const char> text, uint8_t device, uint8_t start) {
    // Set once the text's first NUL has been seen. It is updated after the byte is chosen, which
    // changes nothing for the NUL itself, as that is 0 either way. A text of 'A', NUL, 'B' goes
    // out as 65, 0, 0, so leftovers behind the NUL never reach the device.
    bool terminated = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        BusyWait(kStringByteWaitMs);
        const uint8_t value = terminated ? 0 : static_cast<uint8_t>(text[k]);
        terminated = terminated || text[k] == '\0';
        // The cast wraps the register number: start 250 with k = 6 writes register 0. Bytes
        // written before a failure stay in the device.
        if (I2CWrite(device, static_cast<uint8_t>(start + k), value) != kSuccess) {
            return 1;
        }
    }
    return 0;
}

uint32_t IHeadController::SetProtectedAccess(int32_t unlock) {
    if (!IsUSB()) {
        return kNotAvailable;
    }
    int32_t productId = 0;
    GetProductID(productId);
    const bool open = unlock == 1;
    if (HeadProducts::IsTirelOrPemrin(productId)) {
        return kSuccess;
    }
    if (HeadProducts::IsVexaUltra(productId)) {
        const auto low = static_cast<uint8_t>(kProtectionWord & 0xFF);
        const auto high = static_cast<uint8_t>(kProtectionWord >> 8);
        // With the word 0xFF00 the lock sends 0x00, 0xFF and the unlock 0x00, 0x00, so only the
        // second byte tells them apart.
        const std::array<uint8_t, 2> word{low, open ? uint8_t{0} : high};
        return I2CBlockWrite(kProtectionDevice, word);
    }
    // The vendor request takes a span of mutable bytes, so the constant text is copied into a
    // local buffer first.
    std::array<uint8_t, kProtectedAccessTextBytes> text{};
    std::copy_n(kProtectedAccessText, text.size(), text.begin());
    return OrvelVendorRequest(open ? kUnlockRequest : kLockRequest, 0, 0, kHostToDevice, text);
}
