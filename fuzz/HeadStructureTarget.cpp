// The head structure a camera head keeps in its EEPROM, loaded by the head record as the head
// controller's initialisation loads it: the first byte names the medium (USB, device-80 pages or
// device 81), the second the head's product id
// (255: none, as PCI heads report); the rest is the EEPROM's image from its first
// structure byte. The settings record is derived from what was decoded, with the count conversion
// the device's start-up gives the product, so the sensitivity table (which on some heads runs on
// into the page after its own) is read too. A USB head's record is then written back as an image,
// and the table it holds, written as a head keeps it and read back into a fresh table, must come
// back the same.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "HeadControllerStandIn.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "settings/CountConvert.h"
#include "settings/SensitivityTable.h"
#include "util/Clock.h"

namespace {

constexpr std::size_t kEntryBytes = 4;

// The table written as a head stores it and read into a fresh table of the product's count
// conversion: every entry must read back bit for bit (an entry a table holds was accepted once).
void ExpectTheTableToReadBack(const ISensitivityTable& table, int32_t productId) {
    const TSensitivityShape shape = table.GetSensitivityShape();
    std::vector<uint8_t> block(kEntryBytes * static_cast<std::size_t>(shape.rows) *
                               static_cast<std::size_t>(shape.gains) *
                               static_cast<std::size_t>(shape.states));
    WriteSensitivitiesToEEPROM(table, block);
    const std::unique_ptr<TCountConvert> fresh =
        TCountConvert::Create(static_cast<uint32_t>(productId), nullptr);
    ISensitivityTable* const copy = SensitivityTableOf(fresh.get());
    if (copy == nullptr) {
        std::abort();
    }
    ReadSensitivitiesFromEEPROM(*copy, block);
    for (int32_t i = 0; i < shape.rows; ++i) {
        for (int32_t j = 0; j < shape.gains; ++j) {
            for (int32_t k = 0; k < shape.states; ++k) {
                if (std::bit_cast<uint32_t>(copy->GetSensitivity(i, j, k)) !=
                    std::bit_cast<uint32_t>(table.GetSensitivity(i, j, k))) {
                    std::abort();
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int32_t productId = data[1] == 0xFF ? -1 : data[1];
    // The device-81 medium waits for its first page on the SDK clock.
    static const bool scaled = (OrvelUtility::SdkClock::SetTimeScale(1e6), true);
    (void)scaled;
    using Medium = OrvelFuzz::HeadControllerStandIn::Medium;
    const auto medium = static_cast<Medium>(data[0] % 3);
    OrvelFuzz::HeadControllerStandIn controller(
        productId, medium, std::span<const uint8_t>(data + 2, size - 2), "", false);
    TAcqData settings;
    settings.SetCountConvert(TCountConvert::Create(static_cast<uint32_t>(productId), nullptr));
    THeadData record(controller, settings);
    record.Load(true);
    if (medium == Medium::Usb) {
        static_cast<void>(record.EncodeUSBStructureImage());
    }
    if (const ISensitivityTable* table = SensitivityTableOf(settings.GetCountConvert())) {
        ExpectTheTableToReadBack(*table, productId);
    }
    return 0;
}
