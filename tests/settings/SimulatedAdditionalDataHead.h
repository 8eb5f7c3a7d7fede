// A simulated Vexa Ultra head with its four additional-data EEPROMs and their write protection,
// reached through a bus interface, and the EEPROM storage over it as the head controller builds
// it. Tests read what went over the bus from the head's traffic log.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "settings/AdditionalDataEEPROM.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"

namespace OrvelTest {

inline constexpr int32_t kVexaUltraProductId = 17;

inline OrvelSim::CameraDescription VexaUltraWithAdditionalData() {
    const OrvelSim::SimulationDescription description =
        OrvelSim::SimulationDescriptionReader::ReadText(
            "[Camera1]\n"
            "Transport=usb\n"
            "ProductId=17\n"
            "EepromMedium=usb81\n"
            "AdditionalDataEeproms=0x52,0x53,0x56,0x57\n",
            std::filesystem::temp_directory_path());
    return description.cameras.at(0);
}

class SimulatedAdditionalDataHead {
public:
    static constexpr uint32_t kEepromSize = 65536;
    static constexpr uint8_t kEepromAddresses[] = {0x52, 0x53, 0x56, 0x57};

    SimulatedAdditionalDataHead() { head.Bus().Log().Clear(); }

    // The cells of the additional-data EEPROM at `address`.
    OrvelSim::EepromMemory& Eeprom(uint8_t address) { return *head.AdditionalDataEeprom(address); }

    // Puts `bytes` at chain byte `at` of the four EEPROMs (the version record is chain bytes
    // 0-3), bypassing the bus.
    void LoadChain(uint64_t at, std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            const size_t length = std::min<uint64_t>(bytes.size(), kEepromSize - at % kEepromSize);
            Eeprom(kEepromAddresses[at / kEepromSize]).Load(bytes.first(length), at % kEepromSize);
            bytes = bytes.subspan(length);
            at += length;
        }
    }

    // `count` bytes from chain byte `at` on, read past the bus.
    std::vector<uint8_t> ChainBytes(uint64_t at, uint64_t count) {
        std::vector<uint8_t> bytes;
        while (count > 0) {
            const uint64_t length = std::min<uint64_t>(count, kEepromSize - at % kEepromSize);
            const std::vector<uint8_t> cells =
                Eeprom(kEepromAddresses[at / kEepromSize]).Contents();
            const auto first = cells.begin() + static_cast<std::ptrdiff_t>(at % kEepromSize);
            bytes.insert(bytes.end(), first, first + static_cast<std::ptrdiff_t>(length));
            at += length;
            count -= length;
        }
        return bytes;
    }

    std::vector<OrvelSim::I2CTransfer> Traffic() { return head.Bus().Log().Transfers(); }
    void ClearTraffic() { head.Bus().Log().Clear(); }

    OrvelSim::SimulatedHead head{VexaUltraWithAdditionalData()};
    SimI2CInterface i2c{head};
    EepromInfoList eeproms = MakeAdditionalDataEepromList(kVexaUltraProductId);
    TAdditionalDataEEPROM storage{&i2c, &eeproms};
};

}  // namespace OrvelTest
