// CCD voltage adjusters of the Brenta, Kolm and Vexa Ultra heads: one 8-bit setting for output
// amplifier 0, one for every other amplifier and an enable byte, filled from the head's EEPROM
// structure or INI file and written to the head at each acquisition set-up. The families differ
// only in the INI keys of the three values. Heads of other families have no adjuster (null).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "settings/I2CInterface.h"
#include "settings/VoltageAdjustValues.h"

class TAcqData;

// The base alone is an adjuster without values or keys: it stores nothing and reports 0.
class TCCDVoltageAdjust {
public:
    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kFirstParameterInvalid = 20066;
    static constexpr uint32_t kSecondParameterInvalid = 20067;
    // Where the acquisition set-up writes the setting: register 2 of head device 46, from head
    // structure version 22 on.
    static constexpr uint8_t kVoltageDevice = 46;
    static constexpr uint8_t kVoltageRegister = 2;
    static constexpr int32_t kFirstStructureVersion = 22;

    // A TBrentaCCDVoltageAdjust for product id 5, a TKolmCCDVoltageAdjust for 12, a
    // TVexaUltraCCDVoltageAdjust for 17 and 18, null for every other id. All values start at 0.
    static std::unique_ptr<TCCDVoltageAdjust> Create(int32_t productId);

    // The write of the acquisition set-up: when `settings` hold an adjuster whose enable byte is
    // set, their head model code is an EM sensor's and their head structure is version 22 or
    // later, sends {2, value 0 for output amplifier 0 or else value 1} to head device 46 as one
    // block write. Returns the transfer's result, or kSuccess when nothing was due.
    static int32_t WriteSettingsToHead(const TAcqData& settings, TI2CInterface& bus);

    TCCDVoltageAdjust() = default;
    virtual ~TCCDVoltageAdjust() = default;

    // Index 0 stores value 0, index 1 value 1, other indices nothing; returns `value`.
    virtual uint8_t SetValue(int32_t index, uint8_t value);
    // Value 0 for index 0, value 1 for index 1, 0 for other indices.
    virtual uint8_t GetValue(int32_t index) const;
    virtual void SetEnable(uint8_t value);
    virtual uint8_t GetEnable() const;
    // Copies the INI key of value `index` (0 or 1) into `buffer`, cut to buffer.size() - 1
    // characters and terminated; other indices leave the buffer as it is. kSecondParameterInvalid
    // for a buffer without room (null or empty), else kSuccess.
    virtual uint32_t GetValueKeyName(int32_t index, std::span<char> buffer) const;
    // The same for the enable key; kFirstParameterInvalid for a buffer without room.
    virtual uint32_t GetEnableKeyName(std::span<char> buffer) const;

    // Reads the three values from `section` of the INI file `fileName` under this adjuster's
    // keys: each a decimal number (missing or not a number: 0) of which the low 8 bits are kept.
    // Does nothing when either name is null.
    void LoadFromIni(const char* section, const char* fileName);

protected:
    TCCDVoltageAdjust(const TCCDVoltageAdjust&) = default;
    TCCDVoltageAdjust& operator=(const TCCDVoltageAdjust&) = default;
};

// The INI keys of one family's three values.
struct TCCDVoltageAdjustKeys {
    const char* value0;
    const char* value1;
    const char* enable;
};

// The adjuster of a family: the three values under the family's keys. The head structure's
// decoders and encoders reach the values as IVoltageAdjustValues.
class TStoredCCDVoltageAdjust : public TCCDVoltageAdjust, public IVoltageAdjustValues {
public:
    uint8_t SetValue(int32_t index, uint8_t value) override;
    uint8_t GetValue(int32_t index) const override;
    void SetEnable(uint8_t value) override;
    uint8_t GetEnable() const override;
    uint32_t GetValueKeyName(int32_t index, std::span<char> buffer) const override;
    uint32_t GetEnableKeyName(std::span<char> buffer) const override;

    void SetVoltage(int32_t index, uint8_t value) override { SetValue(index, value); }
    uint8_t GetVoltage(int32_t index) const override { return GetValue(index); }

protected:
    explicit TStoredCCDVoltageAdjust(const TCCDVoltageAdjustKeys& keys) : mKeys(keys) {}

private:
    TCCDVoltageAdjustKeys mKeys;
    uint8_t muc_value0 = 0;
    uint8_t muc_value1 = 0;
    uint8_t muc_enable = 0;
};

// Brenta heads (product id 5).
class TBrentaCCDVoltageAdjust final : public TStoredCCDVoltageAdjust {
public:
    static constexpr TCCDVoltageAdjustKeys kKeys{"EMRegR2DCEM", "EMRegR2DCConv", "EMRegR2DCEnable"};
    TBrentaCCDVoltageAdjust() : TStoredCCDVoltageAdjust(kKeys) {}
};

// Kolm heads (product id 12).
class TKolmCCDVoltageAdjust final : public TStoredCCDVoltageAdjust {
public:
    static constexpr TCCDVoltageAdjustKeys kKeys{"EMRegR2DCEM", "EMRegR2DCConv", "EMRegR2DCEnable"};
    TKolmCCDVoltageAdjust() : TStoredCCDVoltageAdjust(kKeys) {}
};

// Vexa Ultra heads (product ids 17 and 18).
class TVexaUltraCCDVoltageAdjust final : public TStoredCCDVoltageAdjust {
public:
    static constexpr TCCDVoltageAdjustKeys kKeys{"VOD_L", "VOD_H", "VOD_Enable"};
    TVexaUltraCCDVoltageAdjust() : TStoredCCDVoltageAdjust(kKeys) {}
};
