// The head families that the head structure's layout and the head record tell apart, by the
// product id the head reports. One table of ids per family, looked up by small predicates.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace HeadProducts {

inline constexpr int32_t kBrenta = 5;
inline constexpr int32_t kTirel = 7;
inline constexpr int32_t kPemrin = 8;
inline constexpr int32_t kUSBIntensified = 9;
inline constexpr int32_t kKolm = 12;
inline constexpr int32_t kYsolt = 13;
inline constexpr int32_t kOvida = 14;
inline constexpr int32_t kUSBQuell = 15;
inline constexpr int32_t kVexaUltra = 17;
inline constexpr int32_t kVexaUltra2 = 18;
inline constexpr int32_t kYsoltCCD = 21;
inline constexpr int32_t kKolmXL = 22;
inline constexpr int32_t kKolmL = 26;

namespace Detail {

inline constexpr std::array kLongStructure{
    kBrenta,   kTirel,     kPemrin,     kUSBIntensified, kKolm,   kYsolt, kOvida,
    kUSBQuell, kVexaUltra, kVexaUltra2, kYsoltCCD,       kKolmXL, kKolmL};
inline constexpr std::array kUSBPlatform{kBrenta,    kKolm,       kYsolt,    kOvida,  kUSBQuell,
                                         kVexaUltra, kVexaUltra2, kYsoltCCD, kKolmXL, kKolmL};
inline constexpr std::array kExtendedGainTables{kVexaUltra, kVexaUltra2, kYsoltCCD, kKolmXL,
                                                kKolmL};
inline constexpr std::array kPerChannelPreAmpGains{kYsolt, kVexaUltra, kVexaUltra2, kYsoltCCD,
                                                   kKolmL};
inline constexpr std::array kPerSpeedPreAmpGains{kVexaUltra, kVexaUltra2, kKolmXL, kKolmL};

template <std::size_t N>
constexpr bool Contains(const std::array<int32_t, N>& ids, int32_t productId) {
    return std::find(ids.begin(), ids.end(), productId) != ids.end();
}

}  // namespace Detail

// Heads whose EEPROM structure has the speed-register pages and more than ten pages.
constexpr bool IsLongStructure(int32_t productId) {
    return Detail::Contains(Detail::kLongStructure, productId);
}

constexpr bool IsUSBPlatformProduct(int32_t productId) {
    return Detail::Contains(Detail::kUSBPlatform, productId);
}

constexpr bool IsVexaUltra(int32_t productId) {
    return productId == kVexaUltra || productId == kVexaUltra2;
}

constexpr bool IsTirelOrPemrin(int32_t productId) {
    return productId == kTirel || productId == kPemrin;
}

constexpr bool IsKolmL(int32_t productId) {
    return productId == kKolmL;
}

constexpr bool IsKolm(int32_t productId) {
    return productId == kKolm;
}

constexpr bool IsKolmXL(int32_t productId) {
    return productId == kKolmXL;
}

constexpr bool IsUSBQuell(int32_t productId) {
    return productId == kUSBQuell;
}

constexpr bool IsVexaUltraOrKolmL(int32_t productId) {
    return IsVexaUltra(productId) || IsKolmL(productId);
}

// Heads that keep the extended CDS and digital pre-amp tables (64 entries each).
constexpr bool HasExtendedGainTables(int32_t productId) {
    return Detail::Contains(Detail::kExtendedGainTables, productId);
}

// Heads whose digital pre-amp dividers are their own, per AD channel; the Ovida head counts
// only for `argument` 0.
constexpr bool HasPerChannelPreAmpGains(int32_t productId, int32_t argument) {
    return Detail::Contains(Detail::kPerChannelPreAmpGains, productId) ||
           (productId == kOvida && argument == 0);
}

constexpr bool HasPerSpeedPreAmpGains(int32_t productId) {
    return Detail::Contains(Detail::kPerSpeedPreAmpGains, productId);
}

}  // namespace HeadProducts
