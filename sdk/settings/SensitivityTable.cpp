// Coding of a stored count-conversion sensitivity table, bounded by the bytes given.
#include "settings/SensitivityTable.h"

#include "settings/CountConvert.h"
#include "settings/HeadStructureReader.h"
#include "settings/HeadStructureWriter.h"

// Moves a sensitivity table between a strategy object and a raw byte block. The cast yields the
// table interface, or null when given null. Reader and writer take the shape from the table itself
// and walk it in the same order, states innermost, so a block written by one is read back entry
// for entry by the other.
ISensitivityTable* SensitivityTableOf(TCountConvert* countConvert) {
    return dynamic_cast<ISensitivityTable*>(countConvert);
}

void ReadSensitivitiesFromEEPROM(ISensitivityTable& table, std::span<const uint8_t> block) {
    const TSensitivityShape shape = table.GetSensitivityShape();
    const THeadStructureReader reader(block);
    std::size_t offset = 0;
    for (int32_t i = 0; i < shape.rows; ++i) {
        for (int32_t j = 0; j < shape.gains; ++j) {
            for (int32_t k = 0; k < shape.states; ++k, offset += sizeof(float)) {
                // The offset only grows, so the first entry that does not fit ends the whole walk:
                // 30 bytes give seven entries, as the eighth needs 32.
                if (!reader.Holds(offset + sizeof(float))) {
                    return;
                }
                table.SetSensitivity(reader.Read<float>(offset), i, j, k);
            }
        }
    }
}

void WriteSensitivitiesToEEPROM(const ISensitivityTable& table, std::span<uint8_t> block) {
    const TSensitivityShape shape = table.GetSensitivityShape();
    const THeadStructureWriter writer(block);
    std::size_t offset = 0;
    for (int32_t i = 0; i < shape.rows; ++i) {
        for (int32_t j = 0; j < shape.gains; ++j) {
            for (int32_t k = 0; k < shape.states; ++k, offset += sizeof(float)) {
                if (!writer.Holds(offset + sizeof(float))) {
                    return;
                }
                writer.Write<float>(offset, table.GetSensitivity(i, j, k));
            }
        }
    }
}
